/*
 * Implements drive_source. open runs a fixed series of commands over a transport it takes
 * ownership of, and records the transfer limit, command width, block size and sector count. read
 * turns sector ranges into block reads no larger than that limit. command_failure_text picks the
 * most specific explanation a finished command carries and serves both opening and read errors.
 * The constructor is private and open is the only creator shown, so read relies on the block size
 * open sets.
 */
#include "scsi/drive.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

uint32_t get_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// One command without data (or with data_count bytes into data).
scsi_command command_of(const command_block& block, uint8_t* data = nullptr, uint32_t count = 0) {
  scsi_command command;
  command.block = block;
  command.data = data;
  command.data_count = count;
  command.data_in = count != 0;
  return command;
}

}  // namespace

// The order sets which cause wins: timeout, then sense data (a key of 0 or more), then SCSI
// status, then errno, then a short transfer.
std::string command_failure_text(const scsi_command& command) {
  char text[96];
  if (command.end == command_end::timeout) return "the command timed out";
  if (command.sense.key() >= 0) return sense_text(command.sense);
  if (command.status != 0) {
    std::snprintf(text, sizeof text, "SCSI status 0x%02X", unsigned(command.status));
    return text;
  }
  if (command.error_number != 0) return std::strerror(command.error_number);
  if (command.residual != 0) {
    std::snprintf(text, sizeof text, "%u bytes of %u not transferred", command.residual, command.data_count);
    return text;
  }
  return "the command failed";
}

std::optional<drive_open_error> drive_source::open(std::unique_ptr<scsi_transport> transport,
                                                   std::unique_ptr<drive_source>& out,
                                                   const std::function<void(int)>& wait) {
  std::unique_ptr<drive_source> drive(new drive_source(std::move(transport)));
  scsi_transport& link = *drive->transport_;
  int lun = link.lun();
  // A transport failure without an errno is reported as EIO.
  auto lost = [](const transport_error& error) {
    return drive_open_error{error.text, error.error_number != 0 ? error.error_number : EIO};
  };
  // Rounds down to whole sectors. A transport limit of 6000 gives min(63488, 6000) = 6000, minus
  // 6000 % 2048 = 1904, which leaves 4096. A limit of 65536 gives 63488, already 31 sectors.
  drive->transfer_max_ = std::min(kDriveTransferLimit, link.max_transfer());
  drive->transfer_max_ -= drive->transfer_max_ % sector_source::kSectorBytes;
  if (drive->transfer_max_ == 0) return drive_open_error{"the transport cannot move one sector at a time", EINVAL};

  // Does the drive take 10-byte commands? A drive that answers MODE SENSE(10)
  // does; a unit attention (a reset, a medium change) is asked past once.
  scsi_command ready = command_of(test_unit_ready_block(lun));
  if (auto error = link.run(ready)) return lost(*error);
  if (!ready.succeeded() && ready.sense.key() == sense::kUnitAttention) {
    ready = command_of(test_unit_ready_block(lun));
    if (auto error = link.run(ready)) return lost(*error);
  }
  uint8_t mode[8] = {};
  scsi_command probe = command_of(mode_sense10_block(lun, sizeof mode), mode, sizeof mode);
  if (auto error = link.run(probe)) return lost(*error);
  // Only the success of MODE SENSE(10) is used; its data is ignored.
  drive->use_10_ = probe.succeeded();

  // Wait for the drive: a first failure is tried again at once; then up to
  // 60 tries a second apart, unless the drive says waiting is useless.
  ready = command_of(test_unit_ready_block(lun));
  if (auto error = link.run(ready)) return lost(*error);
  // Sense that sense_is_final accepts, such as no medium, ends the wait at once. Otherwise there
  // are up to kDriveReadyTries pauses before the drive is given up.
  if (!ready.succeeded()) {
    ready = command_of(test_unit_ready_block(lun));
    if (auto error = link.run(ready)) return lost(*error);
  }
  for (int tries = 0; !ready.succeeded(); tries++) {
    if (sense_is_final(ready.sense)) return drive_open_error{command_failure_text(ready), EIO};
    if (tries == kDriveReadyTries) {
      return drive_open_error{"the drive did not become ready: " + command_failure_text(ready), EIO};
    }
    // A caller's wait replaces sleep, so tests run without real delays.
    if (wait) {
      wait(1);
    } else {
      sleep(1);
    }
    ready = command_of(test_unit_ready_block(lun));
    if (auto error = link.run(ready)) return lost(*error);
  }

  uint8_t capacity[cdb_read_capacity::kDataLength] = {};
  scsi_command size = command_of(read_capacity_block(lun), capacity, sizeof capacity);
  if (auto error = link.run(size)) return lost(*error);
  // A nonzero residual means fewer than 8 bytes came back, and the capacity cannot be trusted.
  if (!size.succeeded() || size.residual != 0) {
    return drive_open_error{"READ CAPACITY failed: " + command_failure_text(size), EIO};
  }
  uint32_t last = get_be32(capacity + cdb_read_capacity::kLastBlock);
  uint32_t block = get_be32(capacity + cdb_read_capacity::kBlockLength);
  // Whole sectors are read as whole blocks: the block size must divide 2048.
  if (block == 0 || block > sector_source::kSectorBytes || sector_source::kSectorBytes % block != 0) {
    return drive_open_error{"the drive reports a block size of " + std::to_string(block) + " bytes", EIO};
  }
  drive->block_size_ = block;
  // For a last block of 799 with 512-byte blocks: 800 * 512 / 2048 = 200 sectors. The 64-bit
  // product avoids overflow when the last block is 0xFFFFFFFF.
  drive->sectors_ = (uint64_t(last) + 1) * block / sector_source::kSectorBytes;
  out = std::move(drive);
  return std::nullopt;
}

std::optional<read_error> drive_source::read(uint32_t first, uint32_t count, uint8_t* out) {
  if (auto beyond = beyond_end(first, count, sectors_)) return beyond;
  // With 512-byte blocks, scale is 4, so sector 100 starts at block 400.
  uint32_t scale = sector_source::kSectorBytes / block_size_;
  uint64_t block = uint64_t(first) * scale;
  uint64_t left = uint64_t(count) * sector_source::kSectorBytes;
  while (left != 0) {
    // transfer_max_ is whole sectors, so each command covers whole sectors. With 512-byte blocks
    // and a limit of 8192, 9 sectors (36 blocks) become commands of 16, 16 and 4 blocks.
    uint32_t blocks = uint32_t(std::min<uint64_t>(left, transfer_max_) / block_size_);
    uint32_t sector = uint32_t(block / scale);
    // Addresses past 32 bits cannot go into READ(10), so they are reported as beyond the end.
    if (block > UINT32_MAX) {
      read_error error = read_failure("block %llu is beyond what a command can address", (unsigned long long)block);
      error.kind = read_fault::beyond_end;
      error.sector = sector;
      return error;
    }
    if (auto error = read_blocks(uint32_t(block), blocks, out, sector)) return error;
    uint64_t bytes = uint64_t(blocks) * block_size_;
    out += bytes;
    left -= bytes;
    block += blocks;
  }
  return std::nullopt;
}

// Sends one read command, with sector naming the chunk's first sector in any error. A transport
// failure and a command that failed or came back short both become read_fault::failed.
std::optional<read_error> drive_source::read_blocks(uint32_t block, uint32_t blocks, uint8_t* out, uint32_t sector) {
  // blocks * block_size_ never exceeds transfer_max_, so the byte count fits in 32 bits.
  scsi_command command = command_of(read_block(transport_->lun(), block, blocks, use_10_), out, blocks * block_size_);
  read_error error;
  error.kind = read_fault::failed;
  error.sector = sector;
  if (auto lost = transport_->run(command)) {
    error.what = lost->text;
    error.error_number = lost->error_number != 0 ? lost->error_number : EIO;
    return error;
  }
  if (command.succeeded() && command.residual == 0) return std::nullopt;
  error.what = command_failure_text(command);
  error.error_number = command.error_number != 0 ? command.error_number : EIO;
  return error;
}
