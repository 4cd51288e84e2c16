// A view of the image that counts its block addresses from another start:
// the directories and path tables of one tree, stored as the whole image
// reads them, rewritten for a file system that begins `base` sectors into
// the image (a disk partition that holds a file system of its own). Some
// pieces of the view are copies placed elsewhere (its own directories);
// an address inside such a moved region goes to the copy. Everything else
// (the file data) is shared and only counts from the new start.
#pragma once

#include <cstdint>
#include <vector>

/// Sectors [from, from + sectors) of the image have a copy at `to`.
struct moved_region {
  uint32_t from = 0;
  uint32_t sectors = 0;
  uint32_t to = 0;
};

/// Maps an absolute sector of the image to the view's address.
class sector_rebase {
 public:
  sector_rebase(uint32_t base, std::vector<moved_region> moved) : base_(base), moved_(std::move(moved)) {}
  /// The sector of the copy when `sector` lies in a moved region, else
  /// `sector`, less the base. A sector before the base (no data lies there:
  /// the extent of an empty file at most) becomes 0.
  uint32_t operator()(uint32_t sector) const;
  uint32_t base() const { return base_; }

 private:
  uint32_t base_;
  std::vector<moved_region> moved_;
};

/// Rewrites the addresses of one stored directory: `bytes` holds its records
/// (the first `record_bytes`, whole sectors) and then its continuation area,
/// all of it at `first_sector` in the whole image. Every record's extent, and
/// in the System Use areas every CE extent and the CL and PL locations, are
/// mapped; continuation parts inside `bytes` are followed (each once).
void rebase_directory(std::vector<uint8_t>& bytes, uint32_t record_bytes, uint32_t first_sector,
                      const sector_rebase& map);
/// Rewrites the extents of the first `bytes` bytes of one path table (L when
/// big_endian is false, M when true); the table ends at a record of
/// identifier length 0 (its padding) or at `bytes`.
void rebase_path_table(std::vector<uint8_t>& table, uint32_t bytes, bool big_endian,
                       const sector_rebase& map);
