#include "hfs_volume/hfs_btree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace hfs_volume;

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// Records of one size whose 4-byte key is their number.
class numbered final : public btree_records {
 public:
  numbered(size_t count, uint32_t size) : count_(count), size_(size) {}
  size_t count() const override { return count_; }
  uint32_t leaf_size(size_t) const override { return size_; }
  void put_leaf(size_t i, uint8_t* out) const override {
    out[0] = 5;
    out[2] = uint8_t(i >> 24), out[3] = uint8_t(i >> 16), out[4] = uint8_t(i >> 8), out[5] = uint8_t(i);
  }
  void put_index_key(size_t i, uint8_t* out) const override { put_leaf(i, out); }

 private:
  size_t count_;
  uint32_t size_;
};

std::vector<uint8_t> emit(const btree_plan& plan, const btree_records& records) {
  storing_sink stored;
  counting_sink counted;
  EXPECT_FALSE(put_btree(stored, plan, records));
  EXPECT_FALSE(put_btree(counted, plan, records));
  EXPECT_EQ(counted.position(), stored.position());
  EXPECT_EQ(stored.position(), plan.file_bytes());
  return stored.bytes();
}

// Node descriptors and header record of trees of a few shapes: empty (the
// extents file), one leaf, several levels, and so many nodes that the map
// continues in map nodes.
TEST(HfsBtree, NodesDescriptorsAndHeader) {
  struct {
    size_t records;
    uint32_t size;
    uint32_t unit;
    uint32_t depth, total, map_nodes;
  } cases[] = {
      {0, 0, 2048, 0, 4, 0},            // header and three free nodes
      {3, 100, 2048, 1, 4, 0},          // one leaf
      {4, 160, 2048, 2, 4, 0},          // three fit a leaf: two leaves and a root
      {100, 200, 4096, 3, 56, 0},       // 50 leaves, 2 index nodes (41 each), a root
      {6000, 200, 2048, 4, 3080, 1},    // beyond 2,048 nodes: a map node
      {20000, 200, 2048, 4, 10256, 3},  // 10,000 leaves, 244 + 6 index nodes, a root
  };
  for (const auto& c : cases) {
    numbered records(c.records, c.size);
    btree_plan plan = plan_btree(records, 5, c.unit).value();
    EXPECT_EQ(plan.depth(), c.depth) << c.records;
    EXPECT_EQ(plan.total_nodes, c.total) << c.records;
    EXPECT_EQ(plan.map_nodes, c.map_nodes) << c.records;
    std::vector<uint8_t> file = emit(plan, records);
    const uint8_t* h = file.data();
    EXPECT_EQ(h[8], node::kHeader);
    EXPECT_EQ(h[9], 0);
    EXPECT_EQ(be16(h + 10), 3u);  // header, user and map records
    EXPECT_EQ(be16(h + 510), 14u);
    EXPECT_EQ(be16(h + 508), 120u);
    EXPECT_EQ(be16(h + 506), 248u);
    EXPECT_EQ(be16(h + 504), 504u);
    const uint8_t* r = h + 14;
    EXPECT_EQ(be16(r + header::bthDepth), c.depth);
    EXPECT_EQ(be32(r + header::bthNRecs), c.records);
    EXPECT_EQ(be16(r + header::bthNodeSize), 512u);
    EXPECT_EQ(be16(r + header::bthKeyLen), 5u);
    EXPECT_EQ(be32(r + header::bthNNodes), c.total);
    EXPECT_EQ(be32(r + header::bthFree), plan.total_nodes - plan.used_nodes);
    EXPECT_EQ(be32(r + header::bthRoot), c.records ? plan.used_nodes - plan.map_nodes - 1 : 0);
    EXPECT_EQ(be32(r + header::bthFNode), c.records ? 1u : 0u);
    // The map has a bit per used node, first bit for node 0; map nodes go on
    // from where the header's record ends.
    std::vector<uint8_t> bits(h + 248, h + 248 + 256);
    uint32_t m = be32(h + node::ndFLink);
    EXPECT_EQ(m != 0, c.map_nodes > 0);
    for (; m != 0; m = be32(file.data() + m * 512 + node::ndFLink)) {
      const uint8_t* n = file.data() + m * 512;
      EXPECT_EQ(n[8], node::kMap);
      EXPECT_EQ(be16(n + 10), 1u);
      EXPECT_EQ(be16(n + 510), 14u);
      EXPECT_EQ(be16(n + 508), 506u);
      bits.insert(bits.end(), n + 14, n + 14 + 492);
    }
    for (uint32_t i = 0; i < plan.total_nodes; i++)
      ASSERT_EQ((bits[i / 8] >> (7 - i % 8)) & 1, i < plan.used_nodes ? 1 : 0) << c.records << ": " << i;
    // Leaves: linked both ways, height 1, all records in order.
    uint32_t seen = 0, back = 0;
    for (uint32_t n = be32(r + header::bthFNode); n != 0;) {
      const uint8_t* d = file.data() + n * 512;
      ASSERT_EQ(d[8], node::kLeaf);
      ASSERT_EQ(d[9], 1);
      ASSERT_EQ(be32(d + 4), back);
      for (uint32_t k = 0; k < be16(d + 10); k++) ASSERT_EQ(be32(d + be16(d + 510 - 2 * k) + 2), seen++);
      back = n;
      n = be32(d);
    }
    EXPECT_EQ(seen, c.records);
    EXPECT_EQ(be32(r + header::bthLNode), back);
  }
}

TEST(HfsBtree, IndexNodesHoldFullKeysAndPointers) {
  numbered records(4, 160);
  btree_plan plan = plan_btree(records, 37, 2048).value();
  std::vector<uint8_t> file = emit(plan, records);
  const uint8_t* root = file.data() + plan.root() * 512;
  EXPECT_EQ(root[8], node::kIndex);
  EXPECT_EQ(root[9], 2);
  ASSERT_EQ(be16(root + 10), 2u);
  // Two records of 38 + 4 bytes: the first key of each leaf, then its node.
  EXPECT_EQ(be16(root + 510), 14u);
  EXPECT_EQ(be16(root + 508), 56u);
  EXPECT_EQ(be16(root + 506), 98u);
  EXPECT_EQ(be32(root + 14 + 2), 0u);
  EXPECT_EQ(be32(root + 14 + 38), 1u);
  EXPECT_EQ(be32(root + 56 + 2), 3u);
  EXPECT_EQ(be32(root + 56 + 38), 2u);
}

// A record larger than a node cannot be planned; records that grew after
// the plan overfill their node, which is then reported (number and both
// sizes) instead of emitted, in the storing and the counting pass alike.
TEST(HfsBtree, PlansThatDoNotFitAreFaultsNotAborts) {
  read_result<btree_plan> huge = plan_btree(numbered(2, 600), 5, 2048);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().what, "B-tree record 0 is 600 bytes, more than a node of 512 bytes holds");

  btree_plan plan = plan_btree(numbered(4, 160), 5, 2048).value();  // three records to the first leaf
  for (bool storing : {true, false}) {
    storing_sink stored;
    counting_sink counted;
    byte_sink& out = storing ? static_cast<byte_sink&>(stored) : counted;
    std::optional<btree_fault> fault = put_btree(out, plan, numbered(4, 200));
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->node, 1u);
    EXPECT_EQ(fault->bytes, 14u + 3 * 200 + 2 * 4);
    EXPECT_EQ(fault->expected, 512u);
    EXPECT_FALSE(fault->whole_file);
    EXPECT_EQ(out.position(), 512u);  // the header node only
  }
}

}  // namespace
