// The work state while one entry's System Use area is built: the bytes written
// so far, the part being filled (the record part or a continuation part) and
// its budget, and the CE entries that chain the parts.
#pragma once

#include <cstdint>
#include <vector>

struct record_parts;

class area_builder {
 public:
  /// Starts an empty area in the record part. The work buffer is reused from
  /// build to build and grows on demand, so no input can write past it.
  area_builder();

  uint32_t position() const { return pos_; }
  /// Bytes written into the part being filled.
  uint32_t part_used() const { return pos_ - part_start_; }
  /// Bytes an entry may still take in this part with a CE entry kept free
  /// after it; negative when even the CE no longer fits.
  int64_t budget() const;
  /// Whether room bytes (a CE entry's included) fit into the current part.
  bool fits(uint32_t room) const;
  /// Adds a CE entry first when room bytes do not fit.
  void make_room(uint32_t room);
  /// Closes the current part with a CE entry and opens the next part.
  void add_continuation();

  /// Appends an entry header (signature, length, version) and zeroed room for
  /// the rest of the entry; returns the entry's offset in the area.
  uint32_t begin_entry(const char* signature, uint32_t length, uint8_t version);
  /// Appends n zeroed bytes; returns their offset.
  uint32_t append(uint32_t n);
  /// Address of an offset in the area; valid until the next append.
  uint8_t* at(uint32_t offset) { return work_().data() + offset; }

  /// Patches the open continuation part's length and copies the area into
  /// the entry (rr_area, rr_area_size, rr_record_size). Returns the size.
  uint32_t finish(record_parts* entry);

 private:
  static std::vector<uint8_t>& work_();

  uint32_t pos_ = 0;
  uint32_t part_start_ = 0;  // 0 while in the record part
  uint32_t used_before_;
  uint32_t part_limit_;
  uint32_t record_size_ = 0;  // 0 until the first CE ends the record part
};
