/*
 * Tests for the HFS half of the hybrid image. Each test builds a tree whose entry 0 is the root
 * folder, lets choose_allocation pick a block size, and places every fork on a block from
 * files_start, the way the file stage does. It then plans the volume with lay_out_volume and emits
 * the tail and the system area. catalog_reader walks the emitted catalog B-tree the way a reader
 * does: from the header node's root, down through index nodes, to a leaf. The checks cover the
 * master directory block, the partition map, catalog records, block size choice, and the exact
 * refusal messages.
 */
#include "hfs_volume/hfs_volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hfs_volume/hfs_format.h"
#include "hfs_volume/hfs_order.h"

namespace {

using namespace hfs_volume;

// HFS structures are big-endian; for example, the bytes {0, 0, 0, 2} read by be32 give 2.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// A tree and its volume, laid out the way the file stage does it: file data
// from files_start on, each fork on an allocation block.
struct built {
  allocation alloc;
  // Starts as an error, so a built whose layout was never set reads as failed.
  read_result<volume_layout> layout = read_error{"not built"};
  std::vector<uint8_t> tail;
  // The session's 16-sector system area, zeroed, that put_system_area fills.
  std::vector<uint8_t> area = std::vector<uint8_t>(16 * 2048);
};

// The estimate counts every non-empty fork and its sectors, rounded up; a 5000-byte fork counts as
// 3 sectors.
built build(volume_input input, uint64_t files_start = 40, uint32_t fork_sectors = 1) {
  built b;
  span_estimate e;
  e.files_start = files_start;
  e.catalog_entries = input.entries.size();
  for (const entry& x : input.entries) {
    e.forks += (x.data.length > 0) + (x.resource.length > 0);
    e.file_sectors += ((x.data.length + 2047) / 2048) + ((x.resource.length + 2047) / 2048);
  }
  (void)fork_sectors;
  b.alloc = choose_allocation(input.session_base, e).value();
  uint64_t next = files_start;
  // Empty forks are skipped and keep sector 0; every other fork is padded forward to the next
  // block start before it takes its sectors.
  for (entry& x : input.entries) {
    for (fork_extent* f : {&x.data, &x.resource}) {
      if (f->length == 0) continue;
      next += b.alloc.gap_before(next);
      f->sector = uint32_t(next);
      next += (f->length + 2047) / 2048;
    }
  }
  // The tail must also start on a block; lay_out_volume refuses a tail sector that is off a block.
  next += b.alloc.gap_before(next);
  b.layout = lay_out_volume(std::move(input), b.alloc, uint32_t(next));
  // On failure the layout carries the error, and the tail and area stay empty and zero.
  if (!b.layout) return b;
  storing_sink stored;
  counting_sink counted;
  // put_tail returns no fault on success; the counting sink must reach the same length as the
  // stored bytes, which is tail_sectors() whole sectors.
  EXPECT_FALSE(b.layout->put_tail(stored));
  EXPECT_FALSE(b.layout->put_tail(counted));
  EXPECT_EQ(counted.position(), stored.position());
  EXPECT_EQ(stored.position(), b.layout->tail_sectors() * 2048u);
  b.tail = stored.bytes();
  b.layout->put_system_area(b.area.data());
  return b;
}

entry folder(const std::string& name, uint32_t parent) {
  entry e;
  e.name = name;
  e.parent = parent;
  e.folder = true;
  return e;
}

// By default the data fork is 10 bytes and the resource fork is empty, so the file takes one
// sector.
entry file(const std::string& name, uint32_t parent, uint64_t data = 10, uint64_t rsrc = 0) {
  entry e;
  e.name = name;
  e.parent = parent;
  std::memcpy(e.type.data(), "TEXT", 4);
  std::memcpy(e.creator.data(), "ttxt", 4);
  e.data.length = data;
  e.resource.length = rsrc;
  return e;
}

// Children get indices from 1 on, so a child's parent 0 is the root and the first child added is
// parent 1. The volume name "Vol" comes from volume_name, not from the root entry.
volume_input tree(std::vector<entry> children) {
  volume_input in;
  in.volume_name = "Vol";
  in.created = 100;
  in.modified = 200;
  in.entries.push_back(folder("", 0));
  for (auto& c : children) in.entries.push_back(c);
  return in;
}

// Reads the catalog file out of the tail the way a reader walks it.
struct catalog_reader {
  const uint8_t* file;
  uint32_t nodes;
  // Catalog nodes are 512 bytes; file points at node 0, the header node.
  const uint8_t* node(uint32_t n) const { return file + n * 512; }
  uint32_t records(uint32_t n) const { return be16(node(n) + node::ndNRecs); }
  // Record offsets are stored backwards from the node's end: record 0's offset is at bytes
  // 510-511, record 1's at 508-509.
  const uint8_t* record(uint32_t n, uint32_t r) const { return node(n) + be16(node(n) + 512 - 2 * (r + 1)); }
  // In a catalog key, byte 6 is the name length and the name follows from byte 7; the parent ID
  // sits at bytes 2-5.
  static std::string name(const uint8_t* key) { return std::string(reinterpret_cast<const char*>(key + 7), key[6]); }
  static int compare(const uint8_t* a, const uint8_t* b) {
    return compare_catalog_keys(be32(a + 2), name(a), be32(b + 2), name(b));
  }
  // The kernel's search: in each node the last record not above the key.
  const uint8_t* find(const uint8_t* key) const {
    // The tree's root node number comes from the header record, record 0 of node 0.
    const uint8_t* h = record(0, 0);
    uint32_t n = be32(h + header::bthRoot);
    for (;;) {
      int best = -1;
      for (uint32_t r = 0; r < records(n); r++)
        if (compare(record(n, r), key) <= 0) best = int(r);
      // A key below every record of a node is in no subtree, so the search ends there.
      if (best < 0) return nullptr;
      const uint8_t* rec = record(n, uint32_t(best));
      // Only a leaf needs an exact match; in an index node the search follows the best record
      // down.
      if (node(n)[node::ndType] == node::kLeaf) return compare(rec, key) == 0 ? rec : nullptr;
      // Index keys are padded to the 37-byte key length plus the length byte, so the child node
      // number starts at byte 38.
      n = be32(rec + 38);
    }
  }
};

catalog_reader catalog_of(const built& b) {
  uint8_t mdb[512];
  b.layout->put_mdb(mdb);
  uint32_t block = be16(mdb + mdb::drCTExtRec);
  // The tail's first allocation block, counted from first_sector, turns the catalog's block number
  // into an offset within the tail bytes.
  uint32_t first_tail_block = (b.layout->tail_start() - b.alloc.first_sector) / b.alloc.sectors_per_block;
  return {b.tail.data() + (block - first_tail_block) * b.alloc.block_bytes(), be32(mdb + mdb::drCTFlSize) / 512};
}

// Entries: 1 "System Folder", 2 "a" in the root, 3 "b" and 4 "Sub" inside the System Folder. The
// blessed folder, entry 1, gets ID 16.
TEST(HfsVolume, MasterDirectoryBlockDescribesTheVolume) {
  auto in = tree({folder("System Folder", 0), file("a", 0, 5000, 3000), file("b", 1), folder("Sub", 1)});
  in.blessed = 1;
  built b = build(in, 40);
  ASSERT_TRUE(b.layout) << b.layout.error().what;
  // The partition starts at 512-byte block 16 of the area, and the master directory block is its
  // block 2.
  const uint8_t* m = b.area.data() + 16 * 512 + 2 * 512;
  EXPECT_EQ(be16(m + mdb::drSigWord), 0x4244u);
  EXPECT_EQ(be32(m + mdb::drCrDate), 100u);
  EXPECT_EQ(be32(m + mdb::drLsMod), 200u);
  EXPECT_EQ(be16(m + mdb::drAtrb), 0x8100u);  // cleanly unmounted, software-locked
  // The file count is 4 (a, b and the two Desktop files) and the folder count is 2, since the root
  // is not counted. IDs 16 through 21 are taken, so the next ID is 22.
  EXPECT_EQ(be16(m + mdb::drNmFls), 3u);      // a and the two Desktop files
  EXPECT_EQ(be16(m + mdb::drNmRtDirs), 1u);
  EXPECT_EQ(be32(m + mdb::drFilCnt), 4u);
  EXPECT_EQ(be32(m + mdb::drDirCnt), 2u);
  EXPECT_EQ(be16(m + mdb::drVBMSt), 3u);
  // Sector 16 is 512-byte block 64 of the session; less the partition start of 16, that is block
  // 48 of the partition.
  EXPECT_EQ(be16(m + mdb::drAlBlSt), 48u);  // session sector 16
  EXPECT_EQ(be32(m + mdb::drAlBlkSiz), 2048u);
  EXPECT_EQ(be16(m + mdb::drNmAlBlks), b.layout->allocation_blocks());
  EXPECT_GE(b.layout->allocation_blocks(), kLeastAreaSectors);
  EXPECT_EQ(be16(m + mdb::drFreeBks), 0u);
  EXPECT_EQ(be32(m + mdb::drNxtCNID), 16u + 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + mdb::drVN + 1), m[mdb::drVN]), "Vol");
  EXPECT_EQ(be32(m + mdb::drFndrInfo), 16u);  // the blessed folder's ID
  // With session base 0 and one sector per block, block n is sector n + 16.
  uint32_t tail_block = (b.layout->tail_start() - 16);
  EXPECT_EQ(be16(m + mdb::drXTExtRec), tail_block);
  EXPECT_EQ(be16(m + mdb::drXTExtRec + 2), 1u);
  EXPECT_EQ(be32(m + mdb::drXTFlSize), 2048u);
  EXPECT_EQ(be16(m + mdb::drCTExtRec), tail_block + 1);
  EXPECT_EQ(be32(m + mdb::drCTFlSize), be16(m + mdb::drCTExtRec + 2) * 2048u);
  // The alternate sits in the next-to-last block of the partition, which
  // ends one allocation block after the allocation area; the map entry gives
  // that partition.
  const uint8_t* entry = b.area.data() + 2 * 512;
  uint32_t partition_blocks = be32(entry + pm::pmPartBlkCnt);
  // The count is 48 blocks before the allocation area, plus 4 512-byte blocks per 2048-byte
  // allocation block, plus one more allocation block of 4.
  EXPECT_EQ(partition_blocks, 48 + 4 * b.layout->allocation_blocks() + 4);
  EXPECT_EQ(b.layout->partition_blocks(), partition_blocks);
  uint64_t alternate = (16 + partition_blocks - 2) * 512ull;
  uint64_t tail_offset = uint64_t(b.layout->tail_start()) * 2048;
  // The alternate is the next-to-last 512-byte block of the partition, which is the first half of
  // the tail's last sector.
  ASSERT_EQ(alternate, tail_offset + b.tail.size() - 1024);
  EXPECT_EQ(std::memcmp(&b.tail[alternate - tail_offset], m, 512), 0);
  // Every block in use.
  const uint8_t* bitmap = b.area.data() + 19 * 512;
  uint32_t blocks = b.layout->allocation_blocks();
  for (uint32_t i = 0; i < blocks; i++) ASSERT_TRUE(bitmap[i / 8] & (0x80 >> (i % 8))) << i;
  // This is the first byte past the last bitmap bit.
  EXPECT_EQ(bitmap[(blocks + 7) / 8], 0);
}

TEST(HfsVolume, UnlockedVolumeWithoutDesktopFiles) {
  auto in = tree({file("a", 0)});
  in.locked = false;
  in.desktop_files = false;
  built b = build(in);
  ASSERT_TRUE(b.layout);
  uint8_t m[512];
  b.layout->put_mdb(m);
  // Without the lock, only the cleanly unmounted bit 0x0100 is left.
  EXPECT_EQ(be16(m + mdb::drAtrb), 0x0100u);
  EXPECT_EQ(be16(m + mdb::drNmFls), 1u);
  // The one user entry takes ID 16, so the next ID is 17.
  EXPECT_EQ(be32(m + mdb::drNxtCNID), 17u);
  // A volume with nothing but its root still hands out user IDs next.
  built empty = build(tree({}));
  ASSERT_TRUE(empty.layout);
  empty.layout->put_mdb(m);
  EXPECT_EQ(be32(m + mdb::drNxtCNID), 18u);  // after the two Desktop files
  auto bare = tree({});
  bare.desktop_files = false;
  built nothing = build(bare);
  ASSERT_TRUE(nothing.layout);
  nothing.layout->put_mdb(m);
  EXPECT_EQ(be32(m + mdb::drNxtCNID), 16u);
}

// A folder of 3,000 files needs leaves over several index levels; every
// record is found from the root, the leaves are in key order and linked, and
// each index key names the first key below it.
TEST(HfsVolume, LargeFolderMakesAMultiLevelCatalog) {
  std::vector<entry> children{folder("many", 0)};
  // The 3000 file names are distinct, so each needs its own leaf record in folder ID 16.
  for (int i = 0; i < 3000; i++) children.push_back(file("File number " + std::to_string(i), 1, 1));
  built b = build(tree(children), 40);
  ASSERT_TRUE(b.layout) << b.layout.error().what;
  EXPECT_GE(b.layout->catalog_depth(), 3u);
  catalog_reader c = catalog_of(b);
  const uint8_t* h = c.record(0, 0);
  EXPECT_EQ(c.node(0)[node::ndType], node::kHeader);
  EXPECT_EQ(be16(h + header::bthDepth), b.layout->catalog_depth());
  EXPECT_EQ(be16(h + header::bthNodeSize), 512u);
  EXPECT_EQ(be16(h + header::bthKeyLen), 37u);
  EXPECT_EQ(be32(h + header::bthNNodes), c.nodes);
  uint32_t leaf_records = 0;
  const uint8_t* previous = nullptr;
  uint32_t back = 0;
  // Leaves are walked from bthFNode along the forward links; each back link must name the leaf
  // before it, and the first leaf's back link must be 0.
  for (uint32_t n = be32(h + header::bthFNode); n != 0; n = be32(c.node(n) + node::ndFLink)) {
    ASSERT_EQ(c.node(n)[node::ndType], node::kLeaf);
    ASSERT_EQ(c.node(n)[node::ndNHeight], 1);
    ASSERT_EQ(be32(c.node(n) + node::ndBLink), back);
    for (uint32_t r = 0; r < c.records(n); r++) {
      const uint8_t* rec = c.record(n, r);
      if (previous) {
        // Keys must rise strictly across the whole leaf chain.
        ASSERT_LT(catalog_reader::compare(previous, rec), 0);
      }
      // Every leaf record must be reachable from the root by the index search.
      ASSERT_EQ(c.find(rec), rec);
      previous = rec;
      leaf_records++;
    }
    if (be32(c.node(n) + node::ndFLink) == 0) {
      EXPECT_EQ(n, be32(h + header::bthLNode));
    }
    back = n;
  }
  // root + its thread, "many" + thread, 3,000 files, 2 Desktop files
  EXPECT_EQ(leaf_records, 3006u);
  EXPECT_EQ(be32(h + header::bthNRecs), 3006u);
  uint32_t root = be32(h + header::bthRoot);
  EXPECT_EQ(c.node(root)[node::ndType], node::kIndex);
  EXPECT_EQ(c.node(root)[node::ndNHeight], b.layout->catalog_depth());
  for (uint32_t r = 0; r < c.records(root); r++) {
    const uint8_t* rec = c.record(root, r);
    EXPECT_EQ(rec[0], 37);
    const uint8_t* child = c.node(be32(rec + 38));
    EXPECT_EQ(child[node::ndNHeight] + 1, c.node(root)[node::ndNHeight]);
    // Each index key equals the first key of the child node it points to.
    EXPECT_EQ(catalog_reader::compare(rec, c.record(be32(rec + 38), 0)), 0);
  }
  // The folder's valence and its thread.
  uint8_t key[38] = {6, 0, 0, 0, 0, 2, 4, 'm', 'a', 'n', 'y'};
  const uint8_t* many = c.find(key);
  ASSERT_NE(many, nullptr);
  // The record data starts after the key, rounded up to an even length: 1 + 1 + 4 + 1 + 4 = 11
  // bytes, padded to 12.
  EXPECT_EQ(many[12], catalog::kFolderRecord);
  EXPECT_EQ(be16(many + 12 + catalog::dirVal), 3000u);
  EXPECT_EQ(be32(many + 12 + catalog::dirDirID), 16u);
  // A folder's thread record is keyed by the folder's own ID (16) with an empty name. Its 7-byte
  // key pads to 8, and the thread points back to parent 2 and the 4-byte name.
  uint8_t thread_key[38] = {6, 0, 0, 0, 0, 16, 0};
  const uint8_t* thread = c.find(thread_key);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread[8], catalog::kFolderThread);
  EXPECT_EQ(be32(thread + 8 + catalog::thdParID), 2u);
  EXPECT_EQ(thread[8 + catalog::thdCName], 4);
}

TEST(HfsVolume, FileRecordHoldsFinderInfoAndBothForks) {
  entry f = file("Doc", 0, 5000, 70);
  std::memcpy(f.creator.data(), "R*ch", 4);
  f.finder_flags = 0x0100;
  f.icon_v = 10;
  f.icon_h = -2;
  f.created = 1;
  f.modified = 2;
  f.backed_up = 3;
  built b = build(tree({f}));
  ASSERT_TRUE(b.layout);
  catalog_reader c = catalog_of(b);
  // "dOc" finds "Doc" because catalog names compare without case. The key 1 + 1 + 4 + 1 + 3 = 10
  // bytes puts the data at offset 10.
  uint8_t key[38] = {9, 0, 0, 0, 0, 2, 3, 'd', 'O', 'c'};
  const uint8_t* rec = c.find(key);
  ASSERT_NE(rec, nullptr);
  const uint8_t* d = rec + 10;
  EXPECT_EQ(d[0], catalog::kFileRecord);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 4), 8), "TEXTR*ch");
  EXPECT_EQ(be16(d + 4 + catalog::fdFlags), 0x0100u);
  EXPECT_EQ(be16(d + 4 + catalog::fdLocation), 10u);
  // An icon_h of -2 is stored as the 16-bit pattern 0xFFFE.
  EXPECT_EQ(be16(d + 4 + catalog::fdLocation + 2), 0xFFFEu);
  EXPECT_EQ(be32(d + catalog::filFlNum), 16u);
  EXPECT_EQ(be32(d + catalog::filLgLen), 5000u);
  // 5000 bytes round up to 3 whole 2048-byte blocks, and the 70-byte resource fork takes 1 block.
  EXPECT_EQ(be32(d + catalog::filPyLen), 3 * 2048u);
  EXPECT_EQ(be32(d + catalog::filRLgLen), 70u);
  EXPECT_EQ(be32(d + catalog::filRPyLen), 2048u);
  EXPECT_EQ(be32(d + catalog::filCrDat), 1u);
  EXPECT_EQ(be32(d + catalog::filMdDat), 2u);
  EXPECT_EQ(be32(d + catalog::filBkDat), 3u);
  // Data at sector 40 (block 24), the resource fork after its three sectors.
  EXPECT_EQ(be16(d + catalog::filExtRec), 24u);
  EXPECT_EQ(be16(d + catalog::filExtRec + 2), 3u);
  EXPECT_EQ(be16(d + catalog::filRExtRec), 27u);
  EXPECT_EQ(be16(d + catalog::filRExtRec + 2), 1u);
}

// Large images get larger blocks: at most 65535 of them, each a whole
// number of sectors, and forks placed on them.
TEST(HfsVolume, BlockSizeGrowsWithTheImage) {
  struct {
    uint64_t files_start;
    uint32_t sectors_per_block;
  } cases[] = {{40, 1}, {65000, 1}, {70000, 2}, {1000000, 16}, {2000000, 31}};
  for (auto c : cases) {
    built b = build(tree({file("a", 0, 100000), file("b", 0, 1)}), c.files_start);
    ASSERT_TRUE(b.layout) << c.files_start << ": " << b.layout.error().what;
    EXPECT_EQ(b.alloc.sectors_per_block, c.sectors_per_block) << c.files_start;
    EXPECT_LE(b.layout->allocation_blocks(), 65535u);
  }
}

// Each fork starts a block of its own: more forks than an HFS volume has
// blocks, or more data than its largest blocks hold, cannot be laid out, at
// any block size.
TEST(HfsVolume, SpansNoBlockSizeHoldsAreRefused) {
  struct {
    uint64_t forks, file_sectors;
    const char* why;
  } cases[] = {
      {65530, 65530, nullptr},
      {65531, 65531, "65531 forks hold data, but an HFS volume has at most 65535 allocation blocks"},
      {100000, 100000, "100000 forks hold data, but an HFS volume has at most 65535 allocation blocks"},
      {1, uint64_t(1) << 40, "1099511627776 sectors of file data need allocation blocks larger than HFS allows"},
  };
  for (const auto& c : cases) {
    span_estimate e;
    e.files_start = 40;
    e.forks = c.forks;
    e.file_sectors = c.file_sectors;
    read_result<allocation> chosen = choose_allocation(0, e);
    if (c.why == nullptr) {
      EXPECT_TRUE(chosen) << c.forks;
    } else {
      ASSERT_FALSE(chosen) << c.forks;
      EXPECT_EQ(chosen.error().what, c.why);
    }
  }
}

// In a later session everything moves with the session's start: the map's
// addresses are the session's own, allocation block 0 is its sector 16.
TEST(HfsVolume, LaterSessionCountsFromItsStart) {
  volume_input in = tree({file("a", 0, 3000)});
  in.session_base = 1000;
  built b = build(in, 1040);
  ASSERT_TRUE(b.layout) << b.layout.error().what;
  // Allocation block 0 is the session's sector 16, that is 1000 + 16.
  EXPECT_EQ(b.alloc.first_sector, 1016u);
  // The map gives the partition start relative to the session, so it stays 16.
  EXPECT_EQ(be32(b.area.data() + 512 * 2 + pm::pmPyPartStart), 16u);
  const uint8_t* m = b.area.data() + 16 * 512 + 2 * 512;
  EXPECT_EQ(be16(m + mdb::drAlBlSt), 48u);
  EXPECT_EQ(be16(m + mdb::drXTExtRec), b.layout->tail_start() - 1016);
  catalog_reader c = catalog_of(b);
  uint8_t key[38] = {7, 0, 0, 0, 0, 2, 1, 'a'};
  const uint8_t* rec = c.find(key);
  ASSERT_NE(rec, nullptr);
  // File a at sector 1040 is block 1040 - 1016 = 24.
  EXPECT_EQ(be16(rec + 8 + catalog::filExtRec), 24u);
}

TEST(HfsVolume, GapBeforeReachesTheNextBlock) {
  allocation a{16, 4};
  struct {
    uint64_t sector;
    uint32_t gap;
  } cases[] = {{16, 0}, {17, 3}, {19, 1}, {20, 0}, {10, 6}, {1000003, 1}};
  for (auto c : cases) EXPECT_EQ(a.gap_before(c.sector), c.gap) << c.sector;
}

TEST(HfsVolume, BadTreesAreRefusedWithWhatWasWrong) {
  // Entries: 1 is folder "f", 2 is file "a" inside "f".
  auto base = [] { return tree({folder("f", 0), file("a", 1)}); };
  struct {
    void (*change)(volume_input&);
    const char* message;
  } cases[] = {
      {[](volume_input& in) { in.volume_name = ""; }, "HFS volume name \"\" is empty"},
      {[](volume_input& in) { in.volume_name = std::string(28, 'v'); },
       "HFS volume name \"vvvvvvvvvvvvvvvvvvvvvvvvvvvv\" is too long"},
      {[](volume_input& in) { in.entries[2].name = std::string(32, 'n'); },
       "HFS name \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\" is too long"},
      {[](volume_input& in) { in.entries[2].name = "a:b"; }, "HFS name \"a:b\" holds ':'"},
      {[](volume_input& in) { in.entries[1].parent = 2; }, "HFS entry \"f\" has parent 2, not an earlier folder"},
      {[](volume_input& in) { in.entries.push_back(file("x", 2)); },
       "HFS entry \"x\" has parent 2, not an earlier folder"},
      {[](volume_input& in) { in.entries.push_back(file("A", 1)); },
       "HFS names \"a\" and \"A\" are the same in one folder"},
      {[](volume_input& in) { in.blessed = 2; }, "HFS blessed entry 2 is not a folder"},
      {[](volume_input& in) { in.entries[0].folder = false; }, "HFS tree has no root folder"},
  };
  for (const auto& c : cases) {
    volume_input in = base();
    c.change(in);
    built b = build(in);
    ASSERT_FALSE(b.layout) << c.message;
    EXPECT_EQ(b.layout.error().what, c.message);
  }
}

TEST(HfsVolume, ForksOffTheBlocksAreRefused) {
  // With 2-sector blocks from sector 16, only even sectors start a block.
  allocation a{16, 2};
  volume_input in = tree({file("a", 0)});
  in.entries[1].data.sector = 17;
  auto r = lay_out_volume(in, a, 40);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().what, "HFS fork of \"a\" at sector 17 is not on an allocation block before sector 40");
  in.entries[1].data.sector = 40;
  r = lay_out_volume(in, a, 40);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().what, "HFS fork of \"a\" at sector 40 is not on an allocation block before sector 40");
  r = lay_out_volume(in, a, 41);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().what, "HFS tail at sector 41 is not on an allocation block");
  // 5000000000 bytes exceed 2^32, which is more than the 32-bit fork length fields can record.
  in.entries[1].data = {18, 5000000000ull};
  r = lay_out_volume(in, a, 40);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().what, "HFS fork of \"a\" is 5000000000 bytes, more than HFS can hold");
}

TEST(HfsVolume, AUserDesktopFileIsKept) {
  // "desktop db" matches "Desktop DB" without case, so only "Desktop DF" is added and the root
  // holds two files.
  built b = build(tree({file("desktop db", 0, 3)}));
  ASSERT_TRUE(b.layout);
  uint8_t m[512];
  b.layout->put_mdb(m);
  EXPECT_EQ(be16(m + mdb::drNmFls), 2u);  // the user's file and "Desktop DF"
}

}  // namespace
