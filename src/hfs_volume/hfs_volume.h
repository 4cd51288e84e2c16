// The HFS half of an ISO 9660/HFS hybrid image: an Apple partition map and an
// HFS volume whose files are the file data the ISO 9660 tree already placed.
//
// Where everything goes (sectors are 2048 bytes, absolute; B is the session
// base):
//   session block 0          driver descriptor (bytes 446-511 left free for
//                            an MBR partition table)
//   session blocks 1-2       partition map: the map itself, then "Apple_HFS"
//   session block 16         the HFS partition: boot blocks, the master
//                            directory block at its block 2, the volume
//                            bitmap from its block 3
//   sector B + 16 onwards    allocation block 0 and on: the allocation area
//                            covers the ISO 9660 structures and the file data
//                            (blocks no HFS file owns are marked in use), so
//                            every fork is an extent over data already in the
//                            image, stored once
//   after the file data      the HFS tail: extents overflow file, catalog
//                            file, padding up to the least volume size
//                            readers accept, and a last sector holding the
//                            alternate master directory block
// Allocation blocks are whole sectors (the Linux hfs driver reads a CD in
// 2048-byte blocks and needs the allocation area aligned to them); there are
// at most 65535 of them, so the block grows with the image.
//
// Use: choose_allocation() before file sectors are handed out; give every
// fork's data a start where allocation::gap_before() is 0 (pad the file
// before it); then lay_out_volume() with the entries and the first sector
// after the file data; write put_system_area() into the session's system
// area and put_tail() after the file data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hfs_volume/boot_blocks.h"
#include "hfs_volume/hfs_btree.h"
#include "hfs_volume/hfs_name.h"
#include "iso9660/byte_sink.h"
#include "iso9660/read_result.h"

namespace hfs_volume {

/// Data of one fork already in the image: absolute sector and byte length.
/// Packed to 12 bytes: the volume's list holds two for every file.
struct __attribute__((packed, aligned(4))) fork_extent {
  uint32_t sector = 0;
  uint64_t length = 0;
};

/// The window the Finder shows a folder in: rectangle (top, left, bottom,
/// right), view, scroll position (vertical, horizontal). All zero lets the
/// Finder choose.
struct folder_view {
  std::array<int16_t, 4> window{};
  uint16_t view = 0;
  std::array<int16_t, 2> scroll{};
};

/// A folder or a file of the HFS tree.
struct entry {
  /// HFS name: 1 to 31 bytes in the Macintosh character set, no ':'.
  hfs_name name;
  /// Index of the parent folder in volume_input::entries; parents come
  /// before their children. The root (index 0) has no parent.
  uint32_t parent = 0;
  bool folder = false;
  std::array<uint8_t, 4> type{};
  std::array<uint8_t, 4> creator{};
  uint16_t finder_flags = 0;
  /// Icon position in its window (vertical, horizontal); 0, 0 lets the
  /// Finder choose.
  int16_t icon_v = 0;
  int16_t icon_h = 0;
  /// Macintosh dates: seconds since 1904-01-01 00:00 local time.
  uint32_t created = 0;
  uint32_t modified = 0;
  uint32_t backed_up = 0;
  fork_extent data;
  fork_extent resource;
};

struct volume_input {
  /// entries[0] is the root folder; its name is the volume name.
  std::vector<entry> entries;
  /// 1 to 27 bytes in the Macintosh character set, no ':'.
  std::string volume_name = "CDROM";
  uint32_t session_base = 0;
  uint32_t created = 0;
  uint32_t modified = 0;
  /// The blessed (System) folder, an index into entries.
  std::optional<uint32_t> blessed;
  /// Software-locked: Macintosh systems treat the volume as read-only.
  bool locked = true;
  /// Empty, invisible "Desktop DB" and "Desktop DF" in the root folder.
  bool desktop_files = true;
  /// Sectors of the whole image (for the driver descriptor); 0 stands for
  /// the end of the HFS volume.
  uint64_t image_sectors = 0;
  /// The windows of the folders that have one, by index into entries (kept
  /// apart: most folders and all files have none).
  std::unordered_map<uint32_t, folder_view> folder_views;
  /// Logical blocks 0 and 1 of the volume; none: zero (no startup disk).
  std::optional<boot_block_bytes> boot_blocks;
};

/// The allocation area: where block 0 starts and how many sectors a block is.
struct allocation {
  uint32_t first_sector = 16;
  uint32_t sectors_per_block = 1;
  uint32_t block_bytes() const { return sectors_per_block * 2048; }
  /// Zero sectors to put before `sector` so that data starts on a block.
  uint32_t gap_before(uint64_t sector) const;
};

/// What the file placement knows before it hands out sectors, to choose a
/// block size that keeps the volume within 65535 blocks.
struct span_estimate {
  uint64_t files_start = 0;      // absolute sector where the file data begins
  uint64_t file_sectors = 0;     // sectors of all file data, unpadded
  uint64_t forks = 0;            // forks that must start on a block
  uint64_t catalog_entries = 0;  // files and folders of the HFS tree
};

/// Allocation block 0 at the session's sector 16, with the least block size
/// that holds the estimated span in 65535 blocks (never less than a sector).
/// Fails when no block size does: more forks than blocks, or more data
/// than the largest blocks hold.
read_result<allocation> choose_allocation(uint32_t session_base, const span_estimate& estimate);

/// What went wrong while the tail was emitted.
struct tail_fault {
  const char* tree = "";
  btree_fault fault;
};

/// The planned volume: where its parts lie and what they contain.
class volume_layout {
 public:
  const allocation& alloc() const { return alloc_; }
  /// First sector of the tail and its length in sectors.
  uint32_t tail_start() const { return tail_start_; }
  uint32_t tail_sectors() const { return tail_sectors_; }
  uint32_t allocation_blocks() const { return blocks_; }
  /// 512-byte blocks of the HFS partition.
  uint32_t partition_blocks() const;
  uint32_t catalog_nodes() const { return catalog_plan_.total_nodes; }
  uint32_t catalog_depth() const { return catalog_plan_.depth(); }
  const volume_input& input() const { return input_; }

  /// Writes the partition map, the master directory block and the bitmap
  /// into the session's 16-sector system area (other bytes untouched).
  void put_system_area(uint8_t* area) const;
  /// Emits the tail_sectors() sectors of the tail. A B-tree node that does
  /// not come out one node long stops it: the fault names the tree
  /// ("extents" or "catalog"), the node and both sizes.
  std::optional<tail_fault> put_tail(byte_sink& out) const;
  /// The 512-byte master directory block (also the alternate).
  void put_mdb(uint8_t* block) const;

 private:
  friend read_result<volume_layout> lay_out_volume(volume_input, const allocation&, uint32_t);
  /// A leaf record of the catalog: the folder or file record of an entry,
  /// or a folder's thread record. Its key and kind follow from the entry.
  struct catalog_record {
    uint32_t entry : 31;
    uint32_t thread : 1;
  };
  class catalog_records;
  class no_records;

  std::string_view key_name(const catalog_record& r) const;
  uint32_t key_parent(const catalog_record& r) const;
  uint8_t kind_of(const catalog_record& r) const;
  uint32_t id_of(uint32_t entry) const { return entry == 0 ? kRootFolderID : kFirstUserID + entry - 1; }
  uint32_t fork_block(const fork_extent& fork) const;
  uint32_t fork_blocks(const fork_extent& fork) const;

  volume_input input_;
  allocation alloc_;
  uint32_t tail_start_ = 0;
  uint32_t tail_sectors_ = 0;
  uint32_t blocks_ = 0;
  uint32_t extents_block_ = 0;
  uint32_t catalog_block_ = 0;
  std::vector<catalog_record> records_;
  std::vector<uint16_t> valence_;
  btree_plan extents_plan_;
  btree_plan catalog_plan_;
  uint32_t root_files_ = 0;
  uint32_t root_folders_ = 0;
  uint32_t files_ = 0;
  uint32_t folders_ = 0;
};

/// Plans the volume over the given allocation, its tail starting at
/// tail_start (on a block, after all file data). Fails, with what was wrong,
/// on a name that is too long or empty, a parent that is not an earlier
/// folder, two names of one folder that HFS takes for the same, a fork that
/// does not start on a block or lies outside the allocation area, or a
/// volume that needs more than 65535 blocks.
read_result<volume_layout> lay_out_volume(volume_input input, const allocation& alloc, uint32_t tail_start);

/// The partition map blocks (driver descriptor at block 0, the map entries
/// from block 1) for an HFS partition at hfs_start of hfs_blocks blocks.
void put_partition_map(uint8_t* blocks, uint64_t device_blocks, uint32_t hfs_start, uint32_t hfs_blocks,
                       const std::string& hfs_name);

/// Where the partition map puts the HFS partition, in 512-byte blocks from
/// the session start, and the blocks the map itself takes (1 to 15).
inline constexpr uint32_t kPartitionStart = 16;
/// The least allocation area, in sectors: hfsutils refuses volumes under
/// 800 KiB.
inline constexpr uint32_t kLeastAreaSectors = 410;

}  // namespace hfs_volume
