/*
 * Lays out an HFS volume whose file forks already sit at given sectors. choose_allocation picks
 * the smallest allocation block, in sectors, that keeps the volume within 65535 blocks.
 * lay_out_volume checks the entry tree, builds and sorts one catalog record per file and two per
 * folder, and plans the extents and catalog B-trees to start at tail_start. put_system_area then
 * writes the partition map, boot blocks, master directory block and bitmap, and put_tail writes
 * both B-tree files, padding and the alternate master directory block. catalog_records reads the
 * layout's sorted record list through a reference, so the layout must outlive every plan or
 * emission using it.
 */
#include "hfs_volume/hfs_volume.h"

#include <algorithm>
#include <cstring>

#include "hfs_volume/hfs_format.h"
#include "hfs_volume/hfs_order.h"
#include "iso9660/bytes.h"

namespace hfs_volume {
namespace {

// drNmAlBlks and the extent fields hold block numbers in 16 bits.
constexpr uint32_t kMaxBlocks = 65535;
// The volume's list and its catalog records hold one of each for every file.
static_assert(sizeof(entry) <= 64 && sizeof(fork_extent) == 12);
// drAlBlkSiz is 32 bits wide: blocks of up to 2 GiB less a sector.
constexpr uint32_t kMaxSectorsPerBlock = 0x7FFFFFFFu / kSectorSize;
// The volume bitmap starts right after the master directory block; the
// allocation area at the session's sector 16, 48 blocks into the partition.
constexpr uint32_t kBitmapBlock = mdb::kBlock + 1;
// Counted in 512-byte logical blocks from the partition start; the same value goes into drAlBlSt.
constexpr uint32_t kAreaBlock = 16 * kBlocksPerSector - kPartitionStart;

// Key length byte, reserved byte, 4-byte parent, name length byte and name, rounded up to even: a
// 4-byte name gives 11, then 12; a thread's empty name gives 8.
uint32_t key_bytes(size_t name_length) { return (uint32_t(7 + name_length) + 1) & ~1u; }

// Rounds up to whole 2048-byte sectors; a zero length takes no sector.
uint64_t sectors_of(uint64_t bytes) { return (bytes + 2047) / 2048; }

// Returns the reason text that follows the quoted name in a failure message, or nullptr when the
// name passes; the checks run in the order empty, too long, colon.
const char* bad_name(std::string_view name, size_t limit) {
  if (name.empty()) return "is empty";
  if (name.size() > limit) return "is too long";
  if (name.find(':') != std::string::npos) return "holds ':'";
  return nullptr;
}

// Writes only the length byte and the text; the bytes after it stay as the caller's zero-filled
// buffer left them.
void put_str31(uint8_t* at, std::string_view name) {
  at[0] = uint8_t(name.size());
  if (!name.empty()) std::memcpy(at + 1, name.data(), name.size());  // a thread record's key name has no text
}

// Writes the first descriptor of an extent record; an empty fork gets start block 0 as well as
// count 0, and the other two descriptors stay zero.
void put_extent(uint8_t* at, uint32_t block, uint32_t count) {
  put_be16(at, count ? block : 0);
  put_be16(at + 2, count);
}

// An upper bound of the catalog's nodes: every entry with a thread record,
// three records of the largest kind per leaf, an index node per ten nodes
// below it, and the map nodes.
uint64_t catalog_nodes_bound(uint64_t entries) {
  // For 100 entries: 206 records, 69 leaves, 1 + 69 + 6 + 8 = 84 nodes, plus 0 + 1 for the map, so
  // 85.
  uint64_t records = 2 * (entries + 3);
  uint64_t leaves = (records + 2) / 3;
  uint64_t nodes = 1 + leaves + leaves / 10 + 8;
  // A map node's 492-byte record holds 3936 node bits, hence one map node per 3936 nodes and one
  // more.
  return nodes + nodes / 3936 + 1;
}

}  // namespace

// Sectors to skip from sector to the next allocation block start: with first_sector 16 and 4
// sectors per block, sector 18 gives 2, sector 10 gives 6, sector 20 gives 0.
uint32_t allocation::gap_before(uint64_t sector) const {
  if (sector <= first_sector) return uint32_t(first_sector - sector);
  uint32_t into = uint32_t((sector - first_sector) % sectors_per_block);
  return into ? sectors_per_block - into : 0;
}

read_result<allocation> choose_allocation(uint32_t session_base, const span_estimate& e) {
  allocation a;
  a.first_sector = session_base + 16;
  // Every fork starts a block of its own, whatever the block size; with the
  // blocks before the files, the two B-tree files, the block to spare and
  // one more for the rounding of the estimate below, no size holds more
  // than 65530 of them.
  if (e.forks + 5 > kMaxBlocks)
    return read_failure("%llu forks hold data, but an HFS volume has at most %u allocation blocks",
                        (unsigned long long)e.forks, kMaxBlocks);
  // Sectors between the allocation area start and the first file sector still take blocks, since
  // the bitmap marks every block used.
  uint64_t before = e.files_start > a.first_sector ? e.files_start - a.first_sector : 0;
  // Four 512-byte nodes per 2048-byte sector, rounded up.
  uint64_t catalog_sectors = (catalog_nodes_bound(e.catalog_entries) + 3) / 4;
  // k counts upward, so the first size that fits is the smallest allocation block, which wastes
  // the least at the end of each fork.
  for (uint32_t k = 1; k <= kMaxSectorsPerBlock; k++) {
    // A fork's last partial block adds at most one block per fork on top of the rounded-up file
    // sectors, so e.forks covers that rounding.
    uint64_t blocks = (before + k - 1) / k + e.forks + (e.file_sectors + k - 1) / k;
    blocks += 1 + (catalog_sectors + k - 1) / k + 1;  // extents file, catalog, a block to spare
    // The area never has fewer blocks than kLeastAreaSectors needs at this block size.
    blocks = std::max<uint64_t>(blocks, (kLeastAreaSectors + k - 1) / k);
    if (blocks <= kMaxBlocks) {
      a.sectors_per_block = k;
      return a;
    }
  }
  // Reached only when even the largest block that drAlBlkSiz can state needs more than 65535
  // blocks.
  return read_failure("%llu sectors of file data need allocation blocks larger than HFS allows",
                      (unsigned long long)e.file_sectors);
}

// The catalog's leaf records in key order, made from the entries on demand.
class volume_layout::catalog_records final : public btree_records {
 public:
  explicit catalog_records(const volume_layout& v) : v_(v) {}
  size_t count() const override { return v_.records_.size(); }
  // The key padded to even length, then 70, 102 or 46 data bytes by kind.
  uint32_t leaf_size(size_t i) const override {
    const catalog_record& r = v_.records_[i];
    return key_bytes(v_.key_name(r).size()) + data_size(v_.kind_of(r));
  }
  void put_leaf(size_t i, uint8_t* out) const override {
    const catalog_record& r = v_.records_[i];
    std::string_view name = v_.key_name(r);
    // The length byte excludes itself: reserved byte, parent and Str31 give 6 + name length, so
    // "Read Me" gives 13 in a 14-byte padded key.
    out[catalog::ckrKeyLen] = uint8_t(6 + name.size());
    put_be32(out + catalog::ckrParID, v_.key_parent(r));
    put_str31(out + catalog::ckrCName, name);
    // The data starts after the even-padded key, so record data always begins on an even offset.
    uint8_t* d = out + key_bytes(name.size());
    uint8_t kind = v_.kind_of(r);
    d[0] = kind;
    const entry& e = v_.input_.entries[r.entry];
    switch (kind) {
      case catalog::kFolderRecord:
        put_be16(d + catalog::dirVal, v_.valence_[r.entry]);
        put_be32(d + catalog::dirDirID, v_.id_of(r.entry));
        put_dates(d + catalog::dirCrDat, e);
        put_be16(d + catalog::dirUsrInfo + catalog::frFlags, e.finder_flags);
        put_be16(d + catalog::dirUsrInfo + catalog::frLocation, uint16_t(e.icon_v));
        put_be16(d + catalog::dirUsrInfo + catalog::frLocation + 2, uint16_t(e.icon_h));
        // Folders without an entry in folder_views keep a zeroed window rectangle, view and
        // scroll.
        if (auto found = v_.input_.folder_views.find(r.entry); found != v_.input_.folder_views.end()) {
          const folder_view& w = found->second;
          for (size_t k = 0; k < w.window.size(); k++)
            put_be16(d + catalog::dirUsrInfo + catalog::frRect + 2 * k, uint16_t(w.window[k]));
          put_be16(d + catalog::dirUsrInfo + catalog::frView, w.view);
          put_be16(d + catalog::dirFndrInfo + catalog::frScroll, uint16_t(w.scroll[0]));
          put_be16(d + catalog::dirFndrInfo + catalog::frScroll + 2, uint16_t(w.scroll[1]));
        }
        break;
      case catalog::kFileRecord:
        put_file(d, r.entry, e);
        break;
      case catalog::kFolderThread:
        // A thread points back to its folder's parent and name; the root's thread gives
        // kRootParentID and the volume name, the same key as the root's own folder record.
        put_be32(d + catalog::thdParID, r.entry == 0 ? kRootParentID : v_.id_of(e.parent));
        put_str31(d + catalog::thdCName, r.entry == 0 ? std::string_view(v_.input_.volume_name) : e.name.view());
        break;
    }
  }
  // Index keys always take the full 37-byte length whatever the name; the bytes past the name stay
  // zero.
  void put_index_key(size_t i, uint8_t* out) const override {
    const catalog_record& r = v_.records_[i];
    out[catalog::ckrKeyLen] = catalog::kMaxKeyLength;
    put_be32(out + catalog::ckrParID, v_.key_parent(r));
    put_str31(out + catalog::ckrCName, v_.key_name(r));
  }

 private:
  // Any kind other than folder or file is sized as a thread record.
  static uint32_t data_size(uint8_t kind) {
    return kind == catalog::kFolderRecord ? catalog::kFolderSize
           : kind == catalog::kFileRecord ? catalog::kFileSize
                                          : catalog::kThreadSize;
  }
  static void put_dates(uint8_t* at, const entry& e) {
    put_be32(at, e.created);
    put_be32(at + 4, e.modified);
    put_be32(at + 8, e.backed_up);
  }
  void put_file(uint8_t* d, uint32_t index, const entry& e) const {
    uint8_t* info = d + catalog::filUsrWds;
    std::memcpy(info + catalog::fdType, e.type.data(), 4);
    std::memcpy(info + catalog::fdCreator, e.creator.data(), 4);
    put_be16(info + catalog::fdFlags, e.finder_flags);
    put_be16(info + catalog::fdLocation, uint16_t(e.icon_v));
    put_be16(info + catalog::fdLocation + 2, uint16_t(e.icon_h));
    put_be32(d + catalog::filFlNum, v_.id_of(index));
    // An empty fork gets 0 blocks; fork_block's value is then replaced by 0 in both the start
    // block and the extent.
    uint32_t data_blocks = v_.fork_blocks(e.data), rsrc_blocks = v_.fork_blocks(e.resource);
    uint32_t data_block = v_.fork_block(e.data), rsrc_block = v_.fork_block(e.resource);
    put_be16(d + catalog::filStBlk, data_blocks ? data_block : 0);
    put_be32(d + catalog::filLgLen, uint32_t(e.data.length));
    // Physical length is whole allocation blocks: a 5000-byte fork in 2048-byte blocks takes 3
    // blocks, 6144 bytes.
    put_be32(d + catalog::filPyLen, data_blocks * v_.alloc_.block_bytes());
    put_be16(d + catalog::filRStBlk, rsrc_blocks ? rsrc_block : 0);
    put_be32(d + catalog::filRLgLen, uint32_t(e.resource.length));
    put_be32(d + catalog::filRPyLen, rsrc_blocks * v_.alloc_.block_bytes());
    put_dates(d + catalog::filCrDat, e);
    put_extent(d + catalog::filExtRec, data_block, data_blocks);
    put_extent(d + catalog::filRExtRec, rsrc_block, rsrc_blocks);
  }

  const volume_layout& v_;
};

// The extents overflow file stays empty: every fork is one extent.
class volume_layout::no_records final : public btree_records {
 public:
  // With no records, plan_btree gives a header node and free nodes only, as the extents file.
  size_t count() const override { return 0; }
  uint32_t leaf_size(size_t) const override { return 0; }
  void put_leaf(size_t, uint8_t*) const override {}
  void put_index_key(size_t, uint8_t*) const override {}
};

// Threads are keyed by an empty name, which sorts before every named entry of the same parent;
// entry 0 is keyed by the volume name.
std::string_view volume_layout::key_name(const catalog_record& r) const {
  if (r.thread) return {};
  return r.entry == 0 ? std::string_view(input_.volume_name) : input_.entries[r.entry].name.view();
}

// A thread record is keyed by its folder's own ID; a folder or file record
// by the ID of the folder that holds it (the root's by the root's parent).
uint32_t volume_layout::key_parent(const catalog_record& r) const {
  if (r.thread) return id_of(r.entry);
  return r.entry == 0 ? kRootParentID : id_of(input_.entries[r.entry].parent);
}

uint8_t volume_layout::kind_of(const catalog_record& r) const {
  if (r.thread) return catalog::kFolderThread;
  return input_.entries[r.entry].folder ? catalog::kFolderRecord : catalog::kFileRecord;
}

// Valid only for sectors checked in lay_out_volume to be on a block boundary at or after
// first_sector.
uint32_t volume_layout::fork_block(const fork_extent& fork) const {
  return (fork.sector - alloc_.first_sector) / alloc_.sectors_per_block;
}

// Rounds up to whole blocks: 5000 bytes in 2048-byte blocks take 3.
uint32_t volume_layout::fork_blocks(const fork_extent& fork) const {
  uint64_t bytes = uint64_t(alloc_.block_bytes());
  return uint32_t((fork.length + bytes - 1) / bytes);
}

// The +1 is the block's worth of sectors after the allocation area that holds the alternate master
// directory block, in 512-byte units.
uint32_t volume_layout::partition_blocks() const {
  return kAreaBlock + (blocks_ + 1) * alloc_.sectors_per_block * kBlocksPerSector;
}

read_result<volume_layout> lay_out_volume(volume_input input, const allocation& alloc, uint32_t tail_start) {
  volume_layout v;
  v.alloc_ = alloc;
  v.tail_start_ = tail_start;
  // Entry 0 must be the root folder; every other entry names an earlier folder as parent.
  if (input.entries.empty() || !input.entries[0].folder) return read_failure("HFS tree has no root folder");
  if (const char* why = bad_name(input.volume_name, mdb::kMaxNameLength))
    return read_failure("HFS volume name \"%s\" %s", input.volume_name.c_str(), why);
  // The extents file starts at tail_start, so tail_start must itself begin an allocation block.
  if (alloc.sectors_per_block == 0 || tail_start < alloc.first_sector || alloc.gap_before(tail_start) != 0)
    return read_failure("HFS tail at sector %u is not on an allocation block", tail_start);
  if (input.blessed && (*input.blessed >= input.entries.size() || !input.entries[*input.blessed].folder))
    return read_failure("HFS blessed entry %u is not a folder", *input.blessed);

  if (input.desktop_files) {
    // Empty desktop database files of the Finder, invisible; a root entry of
    // the same name is left as it is.
    for (const char* name : {"Desktop DB", "Desktop DF"}) {
      bool taken = false;
      for (size_t i = 1; i < input.entries.size(); i++)
        if (input.entries[i].parent == 0 && compare_names(input.entries[i].name, name) == 0) taken = true;
      if (taken) continue;
      entry d;
      d.name = name;
      // The tenth character tells the two names apart: 'B' gives type BTFL, 'F' gives DTFL.
      std::memcpy(d.type.data(), name[9] == 'B' ? "BTFL" : "DTFL", 4);
      std::memcpy(d.creator.data(), "DMGR", 4);
      d.finder_flags = catalog::kIsInvisible;
      d.created = d.modified = input.created;
      input.entries.push_back(d);
    }
  }
  // (A catalog record holds an entry's index in 31 bits.)
  if (input.entries.size() - 1 > std::min<uint64_t>(0xFFFFFFFFu - kFirstUserID, 0x7FFFFFFFu))
    return read_failure("HFS tree has too many entries (%zu)", input.entries.size());

  // valence_[i] counts the direct children of entry i, limited to 16 bits below.
  v.valence_.assign(input.entries.size(), 0);
  // One record per file, a record and a thread per folder.
  size_t record_count = 0;
  for (const entry& e : input.entries) record_count += e.folder ? 2 : 1;
  v.records_.reserve(record_count);
  // The root's folder record and its thread; the second member set to 1 marks a thread.
  v.records_.push_back({0, 0});
  v.records_.push_back({0, 1});
  for (uint32_t i = 1; i < input.entries.size(); i++) {
    const entry& e = input.entries[i];
    if (const char* why = bad_name(e.name, catalog::kMaxNameLength))
      return read_failure("HFS name \"%s\" %s", e.name.c_str(), why);
    // A parent earlier in the list keeps the tree free of cycles and has already been checked when
    // its child is.
    if (e.parent >= i || !input.entries[e.parent].folder)
      return read_failure("HFS entry \"%s\" has parent %u, not an earlier folder", e.name.c_str(), e.parent);
    if (v.valence_[e.parent] == 0xFFFF)
      return read_failure("HFS folder %u holds more than 65535 entries", e.parent);
    v.valence_[e.parent]++;
    if (e.folder) {
      v.records_.push_back({i, 0});
      v.records_.push_back({i, 1});
      v.folders_++;
      if (e.parent == 0) v.root_folders_++;
      continue;
    }
    v.records_.push_back({i, 0});
    v.files_++;
    if (e.parent == 0) v.root_files_++;
    for (const fork_extent* f : {&e.data, &e.resource}) {
      if (f->length == 0) continue;
      // Fork lengths go into 32-bit fields of the file record.
      if (f->length > 0xFFFFFFFFu)
        return read_failure("HFS fork of \"%s\" is %llu bytes, more than HFS can hold", e.name.c_str(),
                            (unsigned long long)f->length);
      // Each fork must start on a block boundary and end before the tail, where the B-tree files
      // go.
      if (f->sector < alloc.first_sector || alloc.gap_before(f->sector) != 0 ||
          f->sector + sectors_of(f->length) > tail_start)
        return read_failure("HFS fork of \"%s\" at sector %u is not on an allocation block before sector %u",
                            e.name.c_str(), f->sector, tail_start);
    }
  }
  // The move must come before sorting: key_name and key_parent read v.input_, not the local input.
  v.input_ = std::move(input);
  auto name_of = [&v](const volume_layout::catalog_record& r) -> std::string_view { return v.key_name(r); };
  auto compare = [&v, &name_of](const volume_layout::catalog_record& a, const volume_layout::catalog_record& b) {
    return compare_catalog_keys(v.key_parent(a), name_of(a), v.key_parent(b), name_of(b));
  };
  std::sort(v.records_.begin(), v.records_.end(), [&](const auto& a, const auto& b) { return compare(a, b) < 0; });
  // After sorting, names that differ only in case sit side by side with equal keys, which readers
  // could not tell apart.
  for (size_t i = 1; i < v.records_.size(); i++) {
    const auto& a = v.records_[i - 1];
    const auto& b = v.records_[i];
    if (compare(a, b) == 0)
      return read_failure("HFS names \"%s\" and \"%s\" are the same in one folder", std::string(name_of(a)).c_str(),
                          std::string(name_of(b)).c_str());
  }

  uint32_t block_bytes = alloc.block_bytes();
  read_result<btree_plan> extents = plan_btree(volume_layout::no_records(), extents::kMaxKeyLength, block_bytes);
  if (!extents) return read_failure("HFS extents file: %s", extents.error().what.c_str());
  v.extents_plan_ = std::move(extents.value());
  read_result<btree_plan> catalog = plan_btree(volume_layout::catalog_records(v), catalog::kMaxKeyLength, block_bytes);
  if (!catalog) return read_failure("HFS catalog file: %s", catalog.error().what.c_str());
  v.catalog_plan_ = std::move(catalog.value());
  // The extents file starts at the tail's first block, and the catalog follows it directly.
  uint64_t block = (tail_start - alloc.first_sector) / alloc.sectors_per_block;
  // Clamping keeps the cast from wrapping; block only grows from here, so an excess is still
  // reported below.
  v.extents_block_ = uint32_t(std::min<uint64_t>(block, kMaxBlocks));
  block += v.extents_plan_.file_bytes() / block_bytes;
  v.catalog_block_ = uint32_t(std::min<uint64_t>(block, kMaxBlocks));
  block += v.catalog_plan_.file_bytes() / block_bytes;
  block = std::max<uint64_t>(block, (kLeastAreaSectors + alloc.sectors_per_block - 1) / alloc.sectors_per_block);
  if (block > kMaxBlocks)
    return read_failure("HFS volume needs %llu allocation blocks of %u bytes, more than 65535",
                        (unsigned long long)block, block_bytes);
  v.blocks_ = uint32_t(block);
  // The tail runs to the end of the allocation area; then one block's worth
  // of sectors ends the partition, the alternate master directory block in
  // its next-to-last 512 bytes. The Linux driver reads that block in units
  // of up to the allocation block size (aligned like the allocation area),
  // so a shorter end would leave the alternate beyond the last whole unit of
  // a volume that ends the image.
  v.tail_sectors_ = alloc.first_sector + (v.blocks_ + 1) * alloc.sectors_per_block - tail_start;
  return v;
}

// Fills one 512-byte logical block, used for the primary and the alternate master directory block
// alike.
void volume_layout::put_mdb(uint8_t* b) const {
  std::memset(b, 0, kLogicalBlock);
  put_be16(b + mdb::drSigWord, mdb::kSignature);
  put_be32(b + mdb::drCrDate, input_.created);
  put_be32(b + mdb::drLsMod, input_.modified);
  put_be16(b + mdb::drAtrb, mdb::kUnmounted | (input_.locked ? mdb::kSoftwareLock : 0));
  put_be16(b + mdb::drNmFls, root_files_);
  put_be16(b + mdb::drVBMSt, kBitmapBlock);
  put_be16(b + mdb::drAllocPtr, 0);
  put_be16(b + mdb::drNmAlBlks, blocks_);
  put_be32(b + mdb::drAlBlkSiz, alloc_.block_bytes());
  // The default clump size is four allocation blocks.
  put_be32(b + mdb::drClpSiz, 4 * alloc_.block_bytes());
  put_be16(b + mdb::drAlBlSt, kAreaBlock);
  // One past the ID of the last entry, and never below kFirstUserID, so an empty tree still starts
  // user IDs at 16.
  put_be32(b + mdb::drNxtCNID, std::max(kFirstUserID, id_of(uint32_t(input_.entries.size() - 1)) + 1));
  // No free blocks: the bitmap below marks every block used.
  put_be16(b + mdb::drFreeBks, 0);
  b[mdb::drVN] = uint8_t(input_.volume_name.size());
  std::memcpy(b + mdb::drVN + 1, input_.volume_name.data(), input_.volume_name.size());
  // Clump sizes equal each B-tree file's size, as each file is one extent.
  put_be32(b + mdb::drXTClpSiz, extents_plan_.file_bytes());
  put_be32(b + mdb::drCTClpSiz, catalog_plan_.file_bytes());
  put_be16(b + mdb::drNmRtDirs, root_folders_);
  put_be32(b + mdb::drFilCnt, files_);
  put_be32(b + mdb::drDirCnt, folders_);
  // The blessed folder's ID goes in the first long of drFndrInfo; without one it stays zero.
  if (input_.blessed) put_be32(b + mdb::drFndrInfo, id_of(*input_.blessed));
  put_be32(b + mdb::drXTFlSize, extents_plan_.file_bytes());
  put_extent(b + mdb::drXTExtRec, extents_block_, extents_plan_.file_bytes() / alloc_.block_bytes());
  put_be32(b + mdb::drCTFlSize, catalog_plan_.file_bytes());
  put_extent(b + mdb::drCTExtRec, catalog_block_, catalog_plan_.file_bytes() / alloc_.block_bytes());
}

void volume_layout::put_system_area(uint8_t* area) const {
  // Uses the image size when known; otherwise the device ends with this volume's tail, counted
  // from the session base in 512-byte blocks.
  uint64_t device_blocks = input_.image_sectors
                               ? input_.image_sectors * kBlocksPerSector
                               : uint64_t(tail_start_ + tail_sectors_ - input_.session_base) * kBlocksPerSector;
  put_partition_map(area, device_blocks, kPartitionStart, partition_blocks(), input_.volume_name);
  uint8_t* volume = area + kPartitionStart * kLogicalBlock;
  static_assert(boot::kSize == mdb::kBlock * kLogicalBlock);
  if (input_.boot_blocks) {
    std::memcpy(volume, input_.boot_blocks->data(), boot::kSize);
  } else {
    std::memset(volume, 0, boot::kSize);  // not a startup volume
  }
  put_mdb(volume + mdb::kBlock * kLogicalBlock);
  // Every block is in use: the volume is complete as written, and blocks no
  // HFS file owns hold the ISO 9660 structures.
  uint8_t* bitmap = volume + kBitmapBlock * kLogicalBlock;
  // The whole gap up to the allocation area is cleared, so bits past blocks_ read as free.
  uint32_t bitmap_room = (kAreaBlock - kBitmapBlock) * kLogicalBlock;
  std::memset(bitmap, 0, bitmap_room);
  std::memset(bitmap, 0xFF, blocks_ / 8);
  // Bits go from the high bit down: 13 blocks give 0xFF, then 0xFF00 >> 5 cut to 0xF8, the top
  // five bits.
  if (blocks_ % 8) bitmap[blocks_ / 8] = uint8_t(0xFF00 >> (blocks_ % 8));
}

// Must run with the sink at tail_start; the first fault from either B-tree stops emission and is
// returned with the file's name.
std::optional<tail_fault> volume_layout::put_tail(byte_sink& out) const {
  uint32_t start = out.position();
  if (auto fault = put_btree(out, extents_plan_, no_records())) return tail_fault{"extents", *fault};
  if (auto fault = put_btree(out, catalog_plan_, catalog_records(*this))) return tail_fault{"catalog", *fault};
  uint32_t end = tail_sectors_ * kSectorSize;
  // Pads from the end of the catalog up to the last 1024 bytes of the tail.
  out.reserve(end - kLogicalBlock * 2 - (out.position() - start));
  // The alternate goes into the first 512 of the last 1024 bytes, the next-to-last logical block
  // of the partition.
  uint32_t alternate_at = out.reserve(kLogicalBlock * 2);
  // A counting pass only reserves the space and skips building the block.
  if (out.storing()) {
    uint8_t alternate[kLogicalBlock];
    put_mdb(alternate);
    out.fill(alternate_at, alternate, kLogicalBlock);
  }
  return std::nullopt;
}

}  // namespace hfs_volume
