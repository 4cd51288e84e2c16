/*
 * Builds and checks the 1024 bytes of the HFS volume's boot blocks. standard_boot_blocks fills the
 * header's names and sizes into a zeroed array, set_autostart_name then overwrites only the
 * startup program's name field, and boot_file_fault screens the bytes of a boot file before they
 * can stand in for that array.
 */
#include "hfs_volume/boot_blocks.h"

#include <cstring>

#include "iso9660/bytes.h"

namespace hfs_volume {
namespace {

// Writes a length-prefixed name, cut to kMaxNameLength bytes (the tests store "ABCDEFGHIJKLMNOPQ"
// as its first 15 bytes); the whole field is zeroed first so that no byte of a longer earlier name
// survives past the new one.
void put_name(uint8_t* field, const std::string& name) {
  size_t length = name.size() < boot::kMaxNameLength ? name.size() : boot::kMaxNameLength;
  std::memset(field, 0, boot::kNameSize);
  field[0] = uint8_t(length);
  std::memcpy(field + 1, name.data(), length);
}

}  // namespace

boot_block_bytes standard_boot_blocks() {
  // Value-initialized, so every byte not set below, the boot code area included, stays zero.
  boot_block_bytes b{};
  put_be16(&b[boot::bbID], boot::kSignature);
  put_name(&b[boot::bbSysName], "System");
  put_name(&b[boot::bbShellName], "Finder");
  put_name(&b[boot::bbDbg1Name], "MacsBug");
  put_name(&b[boot::bbDbg2Name], "Disassembler");
  put_name(&b[boot::bbScreenName], "StartUpScreen");
  put_name(&b[boot::bbHelloName], "Finder");
  put_name(&b[boot::bbScrapName], "Clipboard");
  put_be16(&b[boot::bbCntFCBs], 10);
  put_be16(&b[boot::bbCntEvts], 20);
  put_be32(&b[boot::bb128KSHeap], 0x4300);
  put_be32(&b[boot::bb256KSHeap], 0x8000);
  put_be32(&b[boot::bbSysHeapSize], 0x20000);
  return b;
}

void set_autostart_name(boot_block_bytes& blocks, const std::string& name) {
  put_name(&blocks[boot::bbHelloName], name);
}

// Only the first two bytes and the length are checked: a longer file passes, and only its first
// 1024 bytes are meant as the blocks.
const char* boot_file_fault(const uint8_t* bytes, uint64_t length) {
  if (length < boot::kSize) return "is shorter than the 1024 bytes of the boot blocks";
  // The signature is read big-endian, the same byte order in which standard_boot_blocks writes it
  // with put_be16.
  if ((uint32_t(bytes[0]) << 8 | bytes[1]) != boot::kSignature)
    return "does not start with the boot block signature 'LK'";
  return nullptr;
}

}  // namespace hfs_volume
