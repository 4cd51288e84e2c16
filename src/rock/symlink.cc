#include "rock/symlink.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "diag/diag.h"
#include "settings/settings.h"
#include "rock/area_builder.h"
#include "rock/rr_budget.h"
#include "run/run_state.h"
#include "run/source_fs.h"

namespace {

using namespace rr_budget;
namespace sl = rrip::sl;

// Writes one target as a run of SL entries. The cursor marks the first target
// byte not yet written; an SL entry closed while bytes remain is flagged as
// continued.
class symlink_writer {
 public:
  symlink_writer(area_builder& area, const std::string& target) : area_(area), target_(target) {}

  void run() {
    if (!settings.split_symlink_fields) reserve_whole_field();
    if (target_.empty()) return;
    begin();
    while (cursor_ < target_.size()) {
      size_t slash = std::min(target_.find('/', cursor_), target_.size());
      size_t next = slash < target_.size() ? slash + 1 : slash;
      uint8_t special = special_kind(cursor_, slash);
      if (special != 0) {
        // A CE placed inside an open SL entry would be counted as component
        // records by every reader, so the entry is closed first.
        if (!area_.fits(kRoomSpecialComponent)) {
          split(true);
        } else if (entry_left() < sl::kComponentHeaderSize) {
          split(false);
        } else {
          put_record(special, 0, 0);
          cursor_ = next;
        }
        continue;
      }
      if (!area_.fits(component_room(slash - cursor_))) {
        split(true);
        continue;
      }
      write_component(slash);
      cursor_ = next;
    }
    close();
  }

 private:
  // "-no-split-symlink-fields": ask for room for the whole target at once.
  // No part holds more than kContinuationLimit, so asking for more than that
  // would only open a part that stays empty.
  void reserve_whole_field() {
    uint32_t estimate = 0;
    for (char c : target_) estimate += c == '/' ? 4 : 1;
    if (estimate > kSLEstimateWarn) {
      diag_printf("symbolic link ``%s'' to long for one SL System Use Field, splitting", target_.c_str());
    }
    area_.make_room(std::min(estimate + kRoomSLEstimate, kContinuationLimit));
  }

  // "-no-split-symlink-components" asks for room for a whole component; the
  // request is capped at what a fresh part offers after an SL header, or a
  // component longer than that would open empty parts without end.
  uint32_t component_room(size_t length) const {
    if (settings.split_symlink_components) return kRoomComponent;
    return uint32_t(std::min<size_t>(length + kRoomComponent, kContinuationLimit - sl::kHeaderSize));
  }

  uint8_t special_kind(size_t start, size_t end) const {
    size_t length = end - start;
    if (length == 0) return sl::kRoot;
    if (length == 1 && target_[start] == '.') return sl::kCurrent;
    if (length == 2 && target_[start] == '.' && target_[start + 1] == '.') return sl::kParent;
    return 0;
  }

  // Writes the component [cursor_, end) in records of at most
  // kComponentChunk bytes. When the part's budget or the SL entry's length
  // byte runs out, the entry is closed and the rest of the same component
  // continues in a new entry (in a new part when the budget ran out).
  void write_component(size_t end) {
    size_t offset = cursor_;
    while (offset < end) {
      size_t rest = end - offset;
      int64_t chunk = int64_t(std::min<size_t>(rest, kComponentChunk));
      bool new_entry = false, new_part = false;
      if (chunk > entry_left() - sl::kComponentHeaderSize) {
        chunk = std::max<int64_t>(entry_left() - sl::kComponentHeaderSize, 0);
        new_entry = true;
      }
      if (chunk > area_.budget()) {
        chunk = std::max<int64_t>(area_.budget(), 0);
        new_part = true;
      }
      if (chunk > 0) {
        uint8_t flags = size_t(chunk) < rest ? sl::kComponentContinues : 0;
        put_record(flags, target_.data() + offset, uint32_t(chunk));
        offset += size_t(chunk);
      }
      if (offset < end && (new_entry || new_part)) {
        cursor_ = offset;
        split(new_part);
      }
    }
  }

  void begin() {
    area_.make_room(kRoomSLStart);
    start_ = area_.begin_entry("SL", sl::kHeaderSize, rrip::kVersion);
  }

  void close() {
    uint8_t* entry = area_.at(start_);
    entry[susp::kLength] = uint8_t(area_.position() - start_);
    entry[sl::kFlags] = cursor_ < target_.size() ? sl::kContinues : 0;
  }

  // Closes the SL entry and starts the next one, after a CE when asked.
  void split(bool new_part) {
    close();
    if (new_part) area_.add_continuation();
    begin();
  }

  // Bytes the open SL entry may still grow by under its length byte.
  int64_t entry_left() const { return susp::kMaxEntryLength - int64_t(area_.position() - start_); }

  void put_record(uint8_t flags, const char* text, uint32_t length) {
    uint32_t offset = area_.append(sl::kComponentHeaderSize + length);
    uint8_t* record = area_.at(offset);
    record[sl::kComponentFlags] = flags;
    record[sl::kComponentLength] = uint8_t(length);
    if (length > 0) std::memcpy(record + sl::kComponentText, text, length);
  }

  area_builder& area_;
  const std::string& target_;
  size_t cursor_ = 0;
  uint32_t start_ = 0;
};

}  // namespace

std::string read_link_target(const char* path) {
  if (path == nullptr || path[0] == '\0') return {};
  // A result that fills the buffer may have been cut: try again with more.
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = run_fs().readlink(source_fs::kCurrentDir, path, buffer.data(), buffer.size());
    if (n < 0) return {};
    if (size_t(n) < buffer.size()) return std::string(buffer.data(), size_t(n));
    buffer.resize(buffer.size() * 2);
  }
}

void write_symlink_entries(area_builder& area, const std::string& target) {
  symlink_writer(area, target).run();
}
