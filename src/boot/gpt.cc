/*
 * Builds a GUID partition table from a gpt_plan: GUIDs parsed from text or derived from a seed,
 * the 128-entry array, the primary and backup headers, and the backup run at the end of the image.
 * Every emitter first reserves its full size in the sink and writes bytes only when the sink
 * stores, so a counting sink measures what a storing sink fills. Each header recomputes the CRC32
 * of the entry array from the plan, so the plan must not change between emitting the array and the
 * headers. The LBA helpers derive every position from total_blocks and entries_lba.
 */
#include "boot/gpt.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "boot/partition_layout.h"
#include "iso9660/bytes.h"

namespace {

// Returns -1 for anything that is not a hex digit, which every caller checks before combining two
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void put_le64(uint8_t* out, uint64_t value) {
  put_le32(out, uint32_t(value));
  put_le32(out + 4, uint32_t(value >> 32));
}

uint32_t crc_of(const uint8_t* bytes, size_t length) {
  // zlib's CRC32, started from the value crc32 gives for no data; this is the checksum GPT uses
  // for headers and entry arrays.
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes, uInt(length)));
}

// Builds the whole array in memory only to checksum it, through the same emitter that writes it to
// the image.
std::vector<uint8_t> entry_array(const gpt_plan& plan) {
  storing_sink sink(gpt_entry::kCount * gpt_entry::kSize);
  emit_gpt_entries(plan, sink);
  return sink.bytes();
}

}  // namespace

bool parse_guid(const std::string& text, guid* out) {
  // Groups of 8-4-4-4-12 hex digits; the first three are stored little-endian.
  static constexpr int kGroups[] = {8, 4, 4, 4, 12};
  // In this form the bytes are written into out as they are read, so a bad digit can leave out
  // partly filled.
  if (text.size() == 32) {
    // 32 hex digits without hyphens: the 16 bytes in their on-disc order, as
    // distribution build scripts give them.
    for (int i = 0; i < 16; i++) {
      int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
      if (high < 0 || low < 0) return false;
      out->bytes[i] = uint8_t(high * 16 + low);
    }
    return true;
  }
  // The 36-character form must have hyphens exactly at positions 8, 13, 18 and 23; a hyphen
  // anywhere else reaches hex_value and fails. out is written only after all 32 digits parse.
  if (text.size() != 36) return false;
  uint8_t raw[16];
  size_t at = 0;
  int byte = 0;
  for (int g = 0; g < 5; g++) {
    if (g > 0 && text[at++] != '-') return false;
    for (int i = 0; i < kGroups[g]; i += 2) {
      int high = hex_value(text[at]), low = hex_value(text[at + 1]);
      if (high < 0 || low < 0) return false;
      raw[byte++] = uint8_t(high * 16 + low);
      at += 2;
    }
  }
  // Reverses the first four bytes and swaps each of the next two pairs, so
  // "C12A7328-F81F-11D2-..." becomes 28 73 2A C1 1F F8 D2 11.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; i++) out->bytes[i] = raw[kOrder[i]];
  return true;
}

std::string guid_text(const guid& value) {
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string text;
  char hex[3];
  for (int i = 0; i < 16; i++) {
    // Hyphens before output bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits; kOrder is its
    // own inverse, so this undoes parse_guid.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    std::snprintf(hex, sizeof hex, "%02X", value.bytes[kOrder[i]]);
    text += hex;
  }
  return text;
}

guid derived_guid(const std::string& seed, uint32_t index) {
  // Seed "seed" and index 1 hash the text "seed#1"; only the first 16 of the 32 digest bytes are
  // kept.
  std::string input = seed;
  input += '#';
  input += std::to_string(index);
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
  guid out;
  std::memcpy(out.bytes, digest, 16);
  // Version 8 in the high nibble of the third group (stored little-endian,
  // so in byte 7), the RFC 9562 variant in byte 8.
  out.bytes[7] = uint8_t((out.bytes[7] & 0x0F) | 0x80);
  out.bytes[8] = uint8_t((out.bytes[8] & 0x3F) | 0x80);
  return out;
}

// With entries_lba 2 and a 32-block array the first usable LBA is 34. For 1000 total blocks the
// last usable is 1000 - 33 - 1 = 966, the backup entries start at 967 and the backup header is at
// 999.
uint64_t gpt_first_usable(const gpt_plan& plan) { return plan.entries_lba + gpt_entry::kArrayBlocks; }
uint64_t gpt_last_usable(const gpt_plan& plan) { return plan.total_blocks - kGptBackupBlocks - 1; }
uint64_t gpt_backup_header_lba(const gpt_plan& plan) { return plan.total_blocks - 1; }
uint64_t gpt_backup_entries_lba(const gpt_plan& plan) { return plan.total_blocks - kGptBackupBlocks; }

void emit_gpt_entries(const gpt_plan& plan, byte_sink& sink) {
  // The whole array is reserved even for a counting sink, so the position advances by 128 x 128
  // bytes whatever the partition count.
  uint32_t base = sink.reserve(gpt_entry::kCount * gpt_entry::kSize);
  if (!sink.storing()) return;
  // Only the planned slots are filled; the others stay as reserved, which reads as zero in the
  // stored bytes the tests check.
  for (const gpt_partition& part : plan.partitions) {
    uint8_t entry[gpt_entry::kSize] = {};
    std::memcpy(entry + gpt_entry::kTypeGuid, part.type.bytes, 16);
    std::memcpy(entry + gpt_entry::kUniqueGuid, part.unique.bytes, 16);
    put_le64(entry + gpt_entry::kStartingLba, part.first_lba);
    put_le64(entry + gpt_entry::kEndingLba, part.last_lba);
    put_le64(entry + gpt_entry::kAttributes, part.attributes);
    for (size_t i = 0; i < part.name.size() && i < size_t(gpt_entry::kNameUnits); i++) {
      // Each ASCII character becomes the low byte of a UTF-16LE unit with a zero high byte; longer
      // names are cut at kNameUnits.
      entry[gpt_entry::kName + 2 * i] = uint8_t(part.name[i]);
    }
    sink.fill(base + part.slot * gpt_entry::kSize, entry, gpt_entry::kSize);
  }
}

uint32_t gpt_entries_crc(const gpt_plan& plan) {
  std::vector<uint8_t> array = entry_array(plan);
  return crc_of(array.data(), array.size());
}

void emit_gpt_header(const gpt_plan& plan, bool backup, byte_sink& sink) {
  uint32_t base = sink.reserve(kDiskBlock);
  if (!sink.storing()) return;
  uint8_t block[kDiskBlock] = {};
  std::memcpy(block + gpt_header::kSignature, gpt_header::kSignatureText, 8);
  put_le32(block + gpt_header::kRevision, gpt_header::kRevision1);
  put_le32(block + gpt_header::kHeaderSize, gpt_header::kSize);
  // The backup swaps MyLBA and AlternateLBA and points at the entry array at the end of the disk
  // instead of the primary one.
  uint64_t primary = 1, alternate = gpt_backup_header_lba(plan);
  put_le64(block + gpt_header::kMyLba, backup ? alternate : primary);
  put_le64(block + gpt_header::kAlternateLba, backup ? primary : alternate);
  put_le64(block + gpt_header::kFirstUsableLba, gpt_first_usable(plan));
  put_le64(block + gpt_header::kLastUsableLba, gpt_last_usable(plan));
  std::memcpy(block + gpt_header::kDiskGuid, plan.disk.bytes, 16);
  put_le64(block + gpt_header::kEntryArrayLba, backup ? gpt_backup_entries_lba(plan) : plan.entries_lba);
  put_le32(block + gpt_header::kEntryCount, gpt_entry::kCount);
  put_le32(block + gpt_header::kEntrySize, gpt_entry::kSize);
  put_le32(block + gpt_header::kEntryArrayCrc32, gpt_entries_crc(plan));
  // The header CRC is taken last, over the first kSize bytes while its own field is still zero;
  // any field written after this would not be covered.
  put_le32(block + gpt_header::kHeaderCrc32, crc_of(block, gpt_header::kSize));
  sink.fill(base, block, kDiskBlock);
}

void emit_gpt_backup(const gpt_plan& plan, uint64_t start_lba, byte_sink& sink) {
  // Zero blocks from start_lba up to the backup entries: with start 964 and entries at 967 that is
  // 3 blocks. start_lba must not lie past the backup entries, since the difference is unsigned.
  sink.reserve(uint32_t((gpt_backup_entries_lba(plan) - start_lba) * kDiskBlock));
  emit_gpt_entries(plan, sink);
  emit_gpt_header(plan, true, sink);
}
