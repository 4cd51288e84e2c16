#include "rock/area_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "rock/rr_budget.h"
#include "model/image_tree.h"
#include "iso9660/bytes.h"

namespace {

// A 255-byte name with every fixed entry and a 4095-byte link target take
// well under 16 KiB: each SL component record costs at most two bytes per
// target byte, each SL entry (at most 255 bytes) adds a 5-byte header, and each
// continuation part (about 2 KiB) adds a 28-byte CE. Longer inputs (a graft
// point may give a longer name) make the buffer grow.
constexpr size_t kInitialWorkSize = 16384;

}  // namespace

std::vector<uint8_t>& area_builder::work_() {
  static std::vector<uint8_t> work(kInitialWorkSize);
  return work;
}

area_builder::area_builder()
    : used_before_(rr_budget::kRecordUsedBefore), part_limit_(rr_budget::kRecordPartLimit) {}

int64_t area_builder::budget() const {
  return int64_t(part_limit_) - int64_t(used_before_) - int64_t(part_used()) - susp::ce::kLength;
}

bool area_builder::fits(uint32_t room) const {
  return uint64_t(used_before_) + part_used() + room <= part_limit_;
}

void area_builder::make_room(uint32_t room) {
  if (!fits(room)) add_continuation();
}

void area_builder::add_continuation() {
  // The part being closed counts the CE that closes it.
  if (part_start_ != 0) {
    put_both32(at(part_start_ - susp::ce::kLength + susp::ce::kContinuationLength),
               part_used() + susp::ce::kLength);
  }
  begin_entry("CE", susp::ce::kLength, rrip::kVersion);
  part_start_ = pos_;
  used_before_ = 0;
  if (record_size_ == 0) record_size_ = pos_;
  part_limit_ = rr_budget::kContinuationLimit;
}

uint32_t area_builder::append(uint32_t n) {
  std::vector<uint8_t>& work = work_();
  if (size_t(pos_) + n > work.size()) work.resize(std::max(work.size() * 2, size_t(pos_) + n));
  uint32_t offset = pos_;
  std::memset(work.data() + offset, 0, n);
  pos_ += n;
  return offset;
}

uint32_t area_builder::begin_entry(const char* signature, uint32_t length, uint8_t version) {
  uint32_t offset = append(length);
  uint8_t* p = at(offset);
  p[susp::kSignature] = uint8_t(signature[0]);
  p[susp::kSignature + 1] = uint8_t(signature[1]);
  p[susp::kLength] = uint8_t(length);
  p[susp::kVersion] = version;
  return offset;
}

uint32_t area_builder::finish(record_parts* entry) {
  if (part_start_ != 0) {
    put_both32(at(part_start_ - susp::ce::kLength + susp::ce::kContinuationLength), part_used());
  }
  entry->rr_area = std::make_unique<uint8_t[]>(pos_);
  std::memcpy(entry->rr_area.get(), at(0), pos_);
  entry->rr_area_size = pos_;
  entry->rr_record_size = record_size_ != 0 ? record_size_ : pos_;
  return pos_;
}
