/*
 * Builds an entry's Rock Ridge SUSP area with area_builder in a fixed order: AA, SP, RR, NM, PX,
 * PN, SL, TF, RE, PL, CL, ZF, then an optional trailing CE, each only where its condition holds.
 * Before most fixed-size entries, make_room opens a continuation part behind a CE when the entry
 * would not fit. NM splits the name itself across parts. The RR flags byte is written last, once
 * every entry in the area is known.
 */
#include "rock/rock.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "diag/run_clock.h"
#include "settings/settings.h"
#include "names/charset.h"
#include "rock/area_builder.h"
#include "rock/mac_info.h"
#include "rock/rr_budget.h"
#include "rock/symlink.h"
#include "rock/zisofs.h"
#include "model/image_tree.h"
#include "iso9660/bytes.h"
#include "iso9660/date.h"

namespace {

using namespace rr_budget;

// The Finder flags are stored big-endian.
void write_aa(area_builder& area, const mac_file_info& info) {
  uint8_t* p = area.at(area.begin_entry("AA", aa::kLength, aa::kVersion));
  std::memcpy(p + aa::kType, info.type, 4);
  std::memcpy(p + aa::kCreator, info.creator, 4);
  put_be16(p + aa::kFinderFlags, info.finder_flags);
}

// Writes the SP check bytes and a skip count of 0.
void write_sp(area_builder& area) {
  uint8_t* p = area.at(area.begin_entry("SP", susp::sp::kLength, rrip::kVersion));
  p[susp::sp::kCheck] = susp::sp::kCheckBytes[0];
  p[susp::sp::kCheck + 1] = susp::sp::kCheckBytes[1];
  p[susp::sp::kSkip] = 0;
}

// NM entries of at most kNameChunk name bytes; when the part's budget runs out
// the name goes on after a CE. Each byte is taken to the output character set,
// where a "/" would end the name early for every reader, so it becomes "_".
void write_nm(area_builder& area, const std::string& name, const charset* from) {
  size_t done = 0;
  while (done < name.size()) {
    size_t remaining = name.size() - done;
    int64_t n = int64_t(remaining);
    bool continuation = false;
    // The name's rest does not fit: take what the budget allows, never a negative count, and go on
    // after a CE.
    if (n > area.budget()) {
      n = std::max<int64_t>(area.budget(), 0);
      continuation = true;
    }
    // Caps each NM at kNameChunk bytes (248 in the tests), so one part can hold several NM
    // entries.
    n = std::min<int64_t>(n, kNameChunk);
    // With no budget left, no NM is written this round and only a CE follows.
    if (n > 0) {
      uint32_t offset = area.begin_entry("NM", rrip::nm::kHeaderSize + uint32_t(n), rrip::kVersion);
      uint8_t* p = area.at(offset);
      // The continue flag marks every NM but the last. A 650-byte name gives NMs of 144, 248, 248
      // and 10 bytes, the first three flagged.
      p[rrip::nm::kFlags] = size_t(n) < remaining ? rrip::nm::kContinues : 0;
      for (int64_t i = 0; i < n; i++) {
        uint8_t c = convert_byte(uint8_t(name[done + size_t(i)]), from, output_set);
        p[rrip::nm::kName + i] = c == '/' ? '_' : c;
      }
      done += size_t(n);
    }
    // A CE follows only when the budget cut the name, not when the chunk cap did.
    if (done < name.size() && continuation) area.add_continuation();
  }
}

void write_px(area_builder& area, const struct stat& st) {
  uint8_t* p = area.at(area.begin_entry("PX", rrip::px::kLength, rrip::kVersion));
  put_both32(p + rrip::px::kMode, uint32_t(st.st_mode));
  // Link counts above 32 bits are clamped to UINT32_MAX.
  put_both32(p + rrip::px::kLinks, uint32_t(std::min<uint64_t>(st.st_nlink, UINT32_MAX)));
  put_both32(p + rrip::px::kUid, uint32_t(st.st_uid));
  put_both32(p + rrip::px::kGid, uint32_t(st.st_gid));
}

void write_pn(area_builder& area, const struct stat& st) {
  uint8_t* p = area.at(area.begin_entry("PN", rrip::pn::kLength, rrip::kVersion));
  // Major and minor each take a full 32-bit both-endian field; the tests use major 0x12345.
  put_both32(p + rrip::pn::kHigh, major(st.st_rdev));
  put_both32(p + rrip::pn::kLow, minor(st.st_rdev));
}

void write_tf(area_builder& area, const struct stat& st) {
  uint8_t* p = area.at(area.begin_entry("TF", rrip::tf::kLength, rrip::kVersion));
  // Modify, access and attribute times are recorded, in seven-byte form. Access and change times
  // pass through clamped_file_time; the modify time does not.
  p[rrip::tf::kFlags] = rrip::tf::kRecorded;
  format_date7(p + rrip::tf::kModify, st.st_mtime);
  format_date7(p + rrip::tf::kAccess, clamped_file_time(st.st_atime));
  format_date7(p + rrip::tf::kAttributes, clamped_file_time(st.st_ctime));
}

void write_zf(area_builder& area, const zisofs_header& header) {
  uint8_t* p = area.at(area.begin_entry("ZF", zf::kLength, rrip::kVersion));
  p[zf::kAlgorithm] = 'p';
  p[zf::kAlgorithm + 1] = 'z';
  p[zf::kHeaderSize] = header.header_size;
  p[zf::kBlockLog] = header.block_log;
  put_both32(p + zf::kUncompressedSize, header.uncompressed_size);
}

}  // namespace

uint32_t generate_rr_area(const char* source_path, const char* name, image_entry* entry,
                          [[maybe_unused]] const struct stat* stat_status, const struct stat* lstat_status,
                          int requests) {
  // An entry hidden from ISO 9660 gets an empty area and size 0.
  if (entry->entry_flags & EF_HIDE_ISO) {
    entry->rr_area.reset();
    entry->rr_area_size = 0;
    entry->rr_record_size = 0;
    return 0;
  }
  // Everything is taken from the lstat status, so a symbolic link is described as itself;
  // stat_status is unused.
  const struct stat& st = *lstat_status;
  const char* path = source_path != nullptr ? source_path : "";
  area_builder area;
  uint8_t flags = 0;

  mac_file_info mac;
  // The AA entry is -apple's; the Macintosh name (-mac-name) serves with
  // -hfs as well.
  bool has_mac = entry->hfs_info != nullptr && get_mac_file_info(*entry, mac);
  // AA only with -apple, known Macintosh information and a regular file; it comes first in the
  // area.
  if (settings.apple && has_mac && S_ISREG(st.st_mode)) write_aa(area, mac);
  if (requests & RR_REQ_SP) write_sp(area);
  // The RR entry is written now, but its flags byte is only filled in at the end.
  uint32_t rr_entry = area.begin_entry("RR", rrip::rr::kLength, rrip::kVersion);

  std::string text = name != nullptr ? name : "";
  // "." and ".." get no NM.
  if (text != "." && text != "..") {
    const charset* from = input_set;
    // The Macintosh name replaces the source name only with -mac-name, known information, a
    // nonzero apple_type and a nonempty name. Its bytes are then converted from hfs_input_set.
    if (settings.mac_name && has_mac && entry->apple_type != 0 && !mac.name.empty()) {
      text = mac.name;
      from = hfs_input_set;
    }
    write_nm(area, text, from);
    // An empty name writes no NM, so the flag is left clear.
    if (!text.empty()) flags |= rrip::rr::kHasNM;
  }

  area.make_room(kRoomPX);
  write_px(area, st);
  flags |= rrip::rr::kHasPX;

  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    area.make_room(kRoomPN);
    write_pn(area, st);
    flags |= rrip::rr::kHasPN;
  }

  if (S_ISLNK(st.st_mode)) {
    std::string target = read_link_target(path);
    // For a link, the record's data length is set to 0; the target goes into the SL entries
    // written next.
    put_both32(entry->iso_record + dr::kDataLength, 0);
    flags |= rrip::rr::kHasSL;
    write_symlink_entries(area, target);
  }

  area.make_room(kRoomTF);
  write_tf(area, st);
  flags |= rrip::rr::kHasTF;

  // RE, PL and CL are written with zeroed bodies after their headers.
  if (requests & RR_REQ_RE) {
    area.make_room(kRoomRE);
    area.begin_entry("RE", rrip::re::kLength, rrip::kVersion);
    flags |= rrip::rr::kHasRE;
  }
  if (requests & RR_REQ_PL) {
    area.make_room(kRoomPL);
    area.begin_entry("PL", rrip::pl::kLength, rrip::kVersion);
    flags |= rrip::rr::kHasPL;
  }
  if (requests & RR_REQ_CL) {
    area.make_room(kRoomCL);
    area.begin_entry("CL", rrip::cl::kLength, rrip::kVersion);
    flags |= rrip::rr::kHasCL;
  }

  zisofs_header zisofs{};
  // ZF only with transparent compression, a regular file and a header that read_zisofs_header
  // could read from the source path.
  if (settings.transparent_compression && S_ISREG(st.st_mode) && read_zisofs_header(path, &zisofs)) {
    area.make_room(kRoomZF);
    write_zf(area, zisofs);
  }

  // A trailing CE leaves an empty continuation part; finish then patches its length to 0.
  if (requests & RR_REQ_CE) area.add_continuation();

  // Example: PX and TF alone give 0x81; adding an NM gives 0x89.
  area.at(rr_entry)[rrip::rr::kFlags] = flags;
  return area.finish(entry);
}
