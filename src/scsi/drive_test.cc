/*
 * Tests drive_source against fake_drive, an in-memory transport that decodes each command block,
 * answers it from an image and records it. The tests cover scaled and split reads, the switch to
 * READ(10), each way opening can fail or wait, and the text of failed reads. open_fake passes a
 * wait that returns at once, so ready retries do not sleep.
 */
#include "scsi/drive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A drive in memory: answers the opening commands and reads from an image
// with the given block size, records every command block, and can be set
// to have no medium, to become ready late, or to fail one block.
class fake_drive : public scsi_transport {
 public:
  // The length should be a multiple of block_size. READ CAPACITY reports image.size() / block_size
  // - 1 as the last block.
  std::vector<uint8_t> image;
  uint32_t block_size = 2048;
  // 65536 is above the drive's own 63488 limit, so by default the split is set by
  // kDriveTransferLimit.
  uint32_t transfer = 65536;
  // When false, MODE SENSE(10) fails, so the drive is read with READ(6).
  bool takes_10 = false;
  bool no_medium = false;
  int not_ready_for = 0;    // TEST UNIT READY fails this many times
  // UINT32_MAX means no block fails.
  uint32_t bad_block = UINT32_MAX;
  // Shared, so that a test still sees them after a failed open dropped the drive.
  std::shared_ptr<std::vector<std::vector<uint8_t>>> commands =
      std::make_shared<std::vector<std::vector<uint8_t>>>();

  // Records the block, then answers by opcode. An unknown opcode gets key 0x05, ASC 0x20.
  std::optional<transport_error> run(scsi_command& c) override {
    const uint8_t* b = c.block.bytes.data();
    commands->emplace_back(b, b + c.block.length);
    switch (b[0]) {
      case 0x00:
        // Key 0x02 with ASC 0x3A (medium not present) is the answer the test expects open to stop
        // on without waiting.
        if (no_medium) return check(c, 0x02, 0x3A);
        if (not_ready_for > 0) {
          not_ready_for--;
          return check(c, 0x02, 0x04);
        }
        return std::nullopt;
      case 0x5A:
        if (!takes_10) return check(c, 0x05, 0x20);
        return std::nullopt;
      case 0x25: {
        uint32_t last = uint32_t(image.size() / block_size - 1);
        uint8_t data[8] = {uint8_t(last >> 24), uint8_t(last >> 16), uint8_t(last >> 8), uint8_t(last),
                           uint8_t(block_size >> 24), uint8_t(block_size >> 16), uint8_t(block_size >> 8),
                           uint8_t(block_size)};
        std::memcpy(c.data, data, 8);
        return std::nullopt;
      }
      case 0x08:
      case 0x28: {
        // READ(6) holds a 21-bit address in the low 5 bits of byte 1 and bytes 2-3. READ(10) holds
        // 32 bits in bytes 2-5.
        uint32_t address = b[0] == 0x08 ? ((b[1] & 0x1F) << 16) | (b[2] << 8) | b[3]
                                        : (uint32_t(b[2]) << 24) | (b[3] << 16) | (b[4] << 8) | b[5];
        uint32_t count = b[0] == 0x08 ? b[4] : (b[7] << 8) | b[8];
        // These expectations verify that drive_source split the read within the limit and asked
        // for exactly the data length.
        EXPECT_LE(uint64_t(count) * block_size, transfer);
        EXPECT_EQ(uint64_t(count) * block_size, c.data_count);
        // Fails if bad_block lies in [address, address + count). Reading sectors 5-8 as blocks
        // 5..8 gives 7 - 5 = 2 < 4, so the read fails.
        if (bad_block >= address && bad_block - address < count) return check(c, 0x03, 0x11);
        std::memcpy(c.data, image.data() + uint64_t(address) * block_size, c.data_count);
        return std::nullopt;
      }
    }
    return check(c, 0x05, 0x20);
  }
  uint32_t max_transfer() const override { return transfer; }
  int lun() const override { return 0; }

 private:
  // Fills fixed-format sense (0x70) with the key in byte 2 and the ASC in byte 12, sets status 2
  // (CHECK CONDITION), and marks all data as not transferred.
  static std::optional<transport_error> check(scsi_command& c, uint8_t key, uint8_t code) {
    c.status = 2;
    c.sense = sense_data{};
    c.sense.bytes[0] = 0x70;
    c.sense.bytes[2] = key;
    c.sense.bytes[12] = code;
    c.sense.count = 18;
    c.residual = c.data_count;
    return std::nullopt;
  }
};

// Each 4-byte word holds its own byte offset, so data read from the wrong place shows up in
// memcmp.
std::vector<uint8_t> numbered_sectors(uint32_t sectors) {
  std::vector<uint8_t> image(size_t(sectors) * 2048);
  for (size_t i = 0; i < image.size(); i += 4) {
    uint32_t word = uint32_t(i);
    std::memcpy(image.data() + i, &word, 4);
  }
  return image;
}

// Returns null when open fails, copying the error out only when the caller asked for it.
std::unique_ptr<drive_source> open_fake(std::unique_ptr<fake_drive> fake, drive_open_error* error = nullptr) {
  std::unique_ptr<drive_source> drive;
  auto failed = drive_source::open(std::move(fake), drive, [](int) {});
  if (failed && error != nullptr) *error = *failed;
  return drive;
}

// 512-byte blocks are read four to a sector; transfers are split at the
// smaller of 63488 bytes and the transport's limit, in whole sectors.
TEST(Drive, ReadsScaledAndSplit) {
  struct row {
    uint32_t block_size, transfer;
    uint32_t first, count;
    std::vector<uint8_t> first_command;
    size_t reads;
  };
  // Row 2: sector 100 becomes block 400 = 0x0190, count 4. Row 4: 8192 bytes is 16 blocks a
  // command, and sectors 10-18 are blocks 40-75, so 16+16+4 is three reads. Row 5: a limit of 4096
  // moves 2 sectors a command, so 3 sectors take two reads.
  const row rows[] = {
      {2048, 65536, 100, 1, {0x08, 0, 0, 100, 1, 0}, 1},
      {512, 65536, 100, 1, {0x08, 0, 0x01, 0x90, 4, 0}, 1},
      {2048, 65536, 0, 40, {0x08, 0, 0, 0, 31, 0}, 2},      // 63488 bytes = 31 sectors a command
      {512, 8192, 10, 9, {0x08, 0, 0, 40, 16, 0}, 3},         // 4 sectors (16 blocks) a command
      {2048, 6000, 0, 3, {0x08, 0, 0, 0, 2, 0}, 2},           // 6000 rounds down to 4096
  };
  for (const row& r : rows) {
    auto fake = std::make_unique<fake_drive>();
    fake->image = numbered_sectors(200);
    fake->block_size = r.block_size;
    fake->transfer = r.transfer;
    fake_drive* seen = fake.get();
    auto drive = open_fake(std::move(fake));
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->sector_count(), 200u);
    // Taken after open, so only the read's own commands are counted.
    size_t before = seen->commands->size();
    std::vector<uint8_t> out(size_t(r.count) * 2048);
    ASSERT_FALSE(drive->read(r.first, r.count, out.data()));
    EXPECT_EQ(std::memcmp(out.data(), seen->image.data() + size_t(r.first) * 2048, out.size()), 0);
    EXPECT_EQ(seen->commands->size() - before, r.reads);
    EXPECT_EQ((*seen->commands)[before], r.first_command);
  }
}

// A drive that answers MODE SENSE(10) is read with READ(10) throughout.
TEST(Drive, TenByteCommandsWhenTheDriveTakesThem) {
  auto fake = std::make_unique<fake_drive>();
  fake->image = numbered_sectors(20);
  fake->takes_10 = true;
  fake_drive* seen = fake.get();
  auto drive = open_fake(std::move(fake));
  ASSERT_TRUE(drive);
  EXPECT_TRUE(drive->uses_10_byte_commands());
  uint8_t sector[2048];
  ASSERT_FALSE(drive->read(5, 1, sector));
  EXPECT_EQ(seen->commands->back()[0], 0x28);
}

TEST(Drive, OpeningFailuresAndWaiting) {
  auto empty = std::make_unique<fake_drive>();
  empty->image = numbered_sectors(4);
  empty->no_medium = true;
  // Kept because a failed open destroys the fake along with its transport.
  auto commands = empty->commands;
  drive_open_error error;
  EXPECT_FALSE(open_fake(std::move(empty), &error));
  EXPECT_EQ(error.text, "Sense Key: 0x2 Not Ready, ASC 0x3A ASCQ 0x00 (Medium not present)");
  // No medium costs TEST UNIT READY, MODE SENSE, TEST UNIT READY and its immediate retry: four
  // commands before the final sense stops the open.
  EXPECT_LT(commands->size(), 6u);  // no medium: no waiting

  auto slow = std::make_unique<fake_drive>();
  slow->image = numbered_sectors(4);
  // The ten failures are used up by the first ready test, the two before the loop and seven in the
  // loop, well within the 60 tries.
  slow->not_ready_for = 10;
  EXPECT_TRUE(open_fake(std::move(slow)));

  auto never = std::make_unique<fake_drive>();
  never->image = numbered_sectors(4);
  // More failures than there are tries, so the error carries the last sense.
  never->not_ready_for = 1000;
  EXPECT_FALSE(open_fake(std::move(never), &error));
  EXPECT_EQ(error.text,
            "the drive did not become ready: Sense Key: 0x2 Not Ready, ASC 0x04 ASCQ 0x00 (Logical unit not ready, "
            "cause not reportable)");

  auto odd = std::make_unique<fake_drive>();
  odd->image = numbered_sectors(4);
  // 1000 does not divide 2048. The 4000-byte image makes the capacity four blocks.
  odd->block_size = 1000;
  odd->image.resize(4000);
  EXPECT_FALSE(open_fake(std::move(odd), &error));
  EXPECT_EQ(error.text, "the drive reports a block size of 1000 bytes");
}

// A failed read carries the sense text; a sector beyond the medium is
// beyond the end.
TEST(Drive, ReadFailuresSayWhy) {
  auto fake = std::make_unique<fake_drive>();
  fake->image = numbered_sectors(20);
  // Reading sectors 5-8 takes one command over blocks 5..8, so block 7 fails it.
  fake->bad_block = 7;
  auto drive = open_fake(std::move(fake));
  ASSERT_TRUE(drive);
  std::vector<uint8_t> out(4 * 2048);
  auto failed = drive->read(5, 4, out.data());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, read_fault::failed);
  EXPECT_EQ(failed->what, "Sense Key: 0x3 Medium Error, ASC 0x11 ASCQ 0x00 (Unrecovered read error)");
  // 19 + 2 passes the 20 sectors, so beyond_end refuses the read before any command is sent.
  auto beyond = drive->read(19, 2, out.data());
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->kind, read_fault::beyond_end);
}

}  // namespace
