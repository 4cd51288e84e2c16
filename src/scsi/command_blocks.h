// The command descriptor blocks a drive is read with (SCSI Primary and
// Block Commands; MMC for the CD drive's view): byte offsets of each block
// and the functions that fill them. The logical unit number goes in bits
// 5-7 of byte 1, as older drives expect it there.
#pragma once

#include <array>
#include <cstdint>

struct command_block {
  std::array<uint8_t, 12> bytes{};
  uint8_t length = 0;
};

// TEST UNIT READY (SPC, 6 bytes).
namespace cdb_test_unit_ready {
inline constexpr uint8_t kOpcode = 0x00;
inline constexpr uint8_t kLength = 6;
}  // namespace cdb_test_unit_ready

// MODE SENSE(10) (SPC, 10 bytes).
namespace cdb_mode_sense10 {
inline constexpr uint8_t kOpcode = 0x5A;
inline constexpr uint8_t kLength = 10;
inline constexpr int kPageCode = 2;          // bits 0-5
inline constexpr int kAllocationLength = 7;  // 2 bytes, big-endian
inline constexpr uint8_t kAllPages = 0x3F;
}  // namespace cdb_mode_sense10

// READ CAPACITY(10) (SBC, 10 bytes); 8 bytes of data: last block address
// and block length, both big-endian.
namespace cdb_read_capacity {
inline constexpr uint8_t kOpcode = 0x25;
inline constexpr uint8_t kLength = 10;
inline constexpr uint32_t kDataLength = 8;
inline constexpr int kLastBlock = 0;   // in the data
inline constexpr int kBlockLength = 4;  // in the data
}  // namespace cdb_read_capacity

// READ(6) (SBC, 6 bytes): a 21-bit block address, up to 256 blocks (a count
// byte of 0 means 256 and is not used here).
namespace cdb_read6 {
inline constexpr uint8_t kOpcode = 0x08;
inline constexpr uint8_t kLength = 6;
inline constexpr int kAddressHigh = 1;  // bits 0-4: address bits 16-20
inline constexpr int kAddressLow = 2;   // 2 bytes, big-endian
inline constexpr int kCount = 4;
inline constexpr uint32_t kMaxAddress = 0x1FFFFF;
inline constexpr uint32_t kMaxCount = 255;
}  // namespace cdb_read6

// READ(10) (SBC, 10 bytes).
namespace cdb_read10 {
inline constexpr uint8_t kOpcode = 0x28;
inline constexpr uint8_t kLength = 10;
inline constexpr int kAddress = 2;  // 4 bytes, big-endian
inline constexpr int kCount = 7;    // 2 bytes, big-endian
inline constexpr uint32_t kMaxCount = 0xFFFF;
}  // namespace cdb_read10

inline constexpr int kLunByte = 1;  // bits 5-7 of byte 1 of every block above

command_block test_unit_ready_block(int lun);
command_block mode_sense10_block(int lun, uint16_t allocation);
command_block read_capacity_block(int lun);
/// READ(6), or READ(10) when the address is above 0x1FFFFF, the count is 256
/// or more, or use_10 is set. count must be at least 1.
command_block read_block(int lun, uint32_t address, uint32_t count, bool use_10);
