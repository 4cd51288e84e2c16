/*
 * Builds SCSI command descriptor blocks. Each starts in with_lun, which sets the length, the
 * opcode and the LUN in the top three bits of kLunByte. The builder then fills its own fields
 * big-endian.
 */
#include "scsi/command_blocks.h"

namespace {

command_block with_lun(uint8_t opcode, uint8_t length, int lun) {
  command_block block;
  block.length = length;
  block.bytes[0] = opcode;
  // Only the low three bits of lun are kept, so lun 1 and lun 9 both give 0x20.
  block.bytes[kLunByte] = uint8_t((lun & 7) << 5);
  return block;
}

void put_be16(uint8_t* p, uint32_t value) {
  // Most significant byte first; any bits above 16 are dropped.
  p[0] = uint8_t(value >> 8);
  p[1] = uint8_t(value);
}

}  // namespace

command_block test_unit_ready_block(int lun) {
  return with_lun(cdb_test_unit_ready::kOpcode, cdb_test_unit_ready::kLength, lun);
}

command_block mode_sense10_block(int lun, uint16_t allocation) {
  command_block block = with_lun(cdb_mode_sense10::kOpcode, cdb_mode_sense10::kLength, lun);
  block.bytes[cdb_mode_sense10::kPageCode] = cdb_mode_sense10::kAllPages;
  put_be16(&block.bytes[cdb_mode_sense10::kAllocationLength], allocation);
  return block;
}

command_block read_capacity_block(int lun) {
  return with_lun(cdb_read_capacity::kOpcode, cdb_read_capacity::kLength, lun);
}

command_block read_block(int lun, uint32_t address, uint32_t count, bool use_10) {
  // READ(6) is used only when asked for and when both address and count fit; otherwise READ(10).
  if (use_10 || address > cdb_read6::kMaxAddress || count > cdb_read6::kMaxCount) {
    command_block block = with_lun(cdb_read10::kOpcode, cdb_read10::kLength, lun);
    // The 32-bit address goes high half first, so 0x00123456 becomes 00 12 34 56.
    put_be16(&block.bytes[cdb_read10::kAddress], address >> 16);
    put_be16(&block.bytes[cdb_read10::kAddress + 2], address & 0xFFFF);
    put_be16(&block.bytes[cdb_read10::kCount], count);
    return block;
  }
  command_block block = with_lun(cdb_read6::kOpcode, cdb_read6::kLength, lun);
  // |= keeps the LUN bits that with_lun set, which share that byte with the address's top five
  // bits in READ(6).
  block.bytes[cdb_read6::kAddressHigh] |= uint8_t((address >> 16) & 0x1F);
  put_be16(&block.bytes[cdb_read6::kAddressLow], address & 0xFFFF);
  block.bytes[cdb_read6::kCount] = uint8_t(count);
  return block;
}
