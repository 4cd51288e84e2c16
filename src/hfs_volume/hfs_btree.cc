/*
 * Lays out and writes an HFS B-tree file. plan_btree packs the leaf records greedily into nodes,
 * stacks index levels on them until a single root remains, numbers the nodes (header 0, then the
 * leaves, then each index level upward, then the map nodes), and rounds the file up to whole
 * allocation units. put_btree then walks that plan, building each node in a node_builder and
 * emitting it to a byte_sink, followed by zero free nodes. The plan and the records passed to
 * put_btree must be the same ones, since spans index the records by position.
 */
#include "hfs_volume/hfs_btree.h"

#include <algorithm>
#include <array>

#include "iso9660/bytes.h"

namespace hfs_volume {
namespace {

// The descriptor is counted apart, so `fits` compares only record bytes and offsets with this
// room.
constexpr uint32_t kRoom = node::kSize - node::kDescriptorSize;  // records and offsets

// A node with n records also keeps n + 1 offsets (the last one says where
// its free space starts).
bool fits(uint32_t record_bytes, uint32_t records) { return record_bytes + 2 * (records + 1) <= kRoom; }

// Each map byte covers 8 nodes, one bit per node.
uint32_t map_bits_in_header() { return header::kMapRecordSize * 8; }
uint32_t map_bits_per_node() { return header::kMapNodeRecordSize * 8; }

// Nodes past the header's map need ceiling((total - header bits) / bits per node) map nodes: with
// header bits H and per-node bits M, H + 1 nodes need one map node, H + M still one, and H + M + 1
// two.
uint32_t map_nodes_for(uint32_t total) {
  if (total <= map_bits_in_header()) return 0;
  return (total - map_bits_in_header() + map_bits_per_node() - 1) / map_bits_per_node();
}

// Builds one node in a zeroed buffer: descriptor, then records as put by the
// callback, then the offsets from the end of the node backwards. Records
// beyond the node's room go to a scratch buffer instead, and the node then
// reports its size as a fault rather than being emitted.
class node_builder {
 public:
  // The record count is left for emit, which knows it only once every record has been added.
  node_builder(uint32_t number, uint8_t type, uint8_t height, uint32_t forward, uint32_t backward)
      : number_(number) {
    put_be32(&bytes_[node::ndFLink], forward);
    put_be32(&bytes_[node::ndBLink], backward);
    bytes_[node::ndType] = type;
    bytes_[node::ndNHeight] = height;
  }
  // Records that overflow the node are written to a scratch buffer, so the caller's writes stay in
  // bounds; the count still grows, so emit then reports the fault instead of writing.
  uint8_t* add(uint32_t length) {
    uint64_t at = used_;
    offsets_.push_back(uint16_t(at));
    used_ += length;
    if (used_ + 2 * (offsets_.size() + 1) > node::kSize) {
      spill_.assign(length, 0);
      return spill_.data();
    }
    return &bytes_[at];
  }
  // Each offset is written backwards from the node's end (record 0 in the last two bytes, the
  // free-space offset lowest), and a sink that took less than a whole node is a fault too.
  std::optional<btree_fault> emit(byte_sink& out) {
    uint64_t taken = used_ + 2 * (offsets_.size() + 1);
    if (taken > node::kSize) return btree_fault{number_, taken, node::kSize};
    put_be16(&bytes_[node::ndNRecs], uint32_t(offsets_.size()));
    offsets_.push_back(uint16_t(used_));
    for (size_t i = 0; i < offsets_.size(); i++) put_be16(&bytes_[node::kSize - 2 * (i + 1)], offsets_[i]);
    uint32_t start = out.position();
    out.put(bytes_.data(), node::kSize);
    if (out.position() - start != node::kSize) return btree_fault{number_, out.position() - start, node::kSize};
    return std::nullopt;
  }

 private:
  uint32_t number_;
  std::array<uint8_t, node::kSize> bytes_{};
  std::vector<uint16_t> offsets_;
  std::vector<uint8_t> spill_;
  uint64_t used_ = node::kDescriptorSize;
};

// Bits go most significant first; with first_node 0 and used 5, the first byte becomes 0xF8. Used
// nodes are numbered 0 to used - 1 with no gaps, so one comparison per bit is enough.
void set_map_bits(uint8_t* map, uint32_t bits, uint32_t first_node, uint32_t used) {
  for (uint32_t i = 0; i < bits; i++) {
    uint32_t n = first_node + i;
    if (n < used) map[i / 8] |= uint8_t(0x80 >> (i % 8));
  }
}

// `index` is a node of `level`; following each node's first child down to the leaves gives the
// leaf record whose key the index record above that node carries.
uint32_t leftmost_leaf_record(const btree_plan& plan, size_t level, uint32_t index) {
  while (level > 0) {
    index = plan.levels[level][index].first;
    level--;
  }
  return plan.levels[0][index].first;
}

}  // namespace

// Counts records from `first` while they still fit one node; 0 means the record at `first` is too
// big for any node.
uint32_t records_that_fit(const btree_records& records, size_t first) {
  uint32_t bytes = 0, n = 0;
  for (size_t i = first; i < records.count(); i++) {
    uint32_t size = records.leaf_size(i);
    if (!fits(bytes + size, n + 1)) break;
    bytes += size;
    n++;
  }
  return n;
}

read_result<btree_plan> plan_btree(const btree_records& records, uint16_t max_key_length, uint32_t unit_bytes) {
  btree_plan plan;
  plan.max_key_length = max_key_length;
  plan.leaf_records = uint32_t(records.count());
  if (records.count() > 0) {
    std::vector<btree_node_span> leaves;
    for (size_t i = 0; i < records.count();) {
      uint32_t n = records_that_fit(records, i);
      if (n == 0)
        return read_failure("B-tree record %zu is %u bytes, more than a node of %u bytes holds", i,
                            records.leaf_size(i), node::kSize);
      leaves.push_back({uint32_t(i), n});
      i += n;
    }
    plan.levels.push_back(std::move(leaves));
    uint32_t index_record = max_key_length + 1 + 4;
    uint32_t per_index_node = 1;
    while (fits(index_record * (per_index_node + 1), per_index_node + 1)) per_index_node++;
    // Each index level groups consecutive nodes of the level below, until a single node, the root,
    // is left.
    while (plan.levels.back().size() > 1) {
      const auto& below = plan.levels.back();
      std::vector<btree_node_span> level;
      for (uint32_t i = 0; i < below.size(); i += per_index_node)
        level.push_back({i, std::min<uint32_t>(per_index_node, uint32_t(below.size()) - i)});
      plan.levels.push_back(std::move(level));
    }
  }
  // Numbering starts at 1 because node 0 is the header node; tree_nodes therefore counts the
  // header too.
  uint32_t next = 1;
  for (const auto& level : plan.levels) {
    plan.level_start.push_back(next);
    next += uint32_t(level.size());
  }
  uint32_t tree_nodes = next;
  uint32_t per_unit = unit_bytes / node::kSize;
  // Map nodes count the nodes of the whole file, themselves included.
  uint32_t total = tree_nodes;
  // The map nodes and the rounding to whole units add nodes that may themselves need more map
  // bits, so this repeats until rounding leaves the map count unchanged; with 10 tree nodes, 4
  // nodes per unit and a header map covering at least 12 nodes, it ends at 12 nodes and no map
  // nodes.
  for (;;) {
    uint32_t maps = map_nodes_for(total);
    uint32_t needed = tree_nodes + maps;
    uint32_t rounded = (needed + per_unit - 1) / per_unit * per_unit;
    if (map_nodes_for(rounded) == maps) {
      plan.map_nodes = maps;
      plan.total_nodes = rounded;
      break;
    }
    total = rounded;
  }
  // Map nodes come right after the tree nodes; 0 means there are none, and it also serves as the
  // header node's forward link.
  plan.first_map_node = plan.map_nodes ? tree_nodes : 0;
  plan.used_nodes = tree_nodes + plan.map_nodes;
  return plan;
}

std::optional<btree_fault> put_btree(byte_sink& out, const btree_plan& plan, const btree_records& records) {
  uint32_t start = out.position();
  // Header node: header record, user record, map record.
  {
    node_builder n(0, node::kHeader, 0, plan.first_map_node, 0);
    uint8_t* h = n.add(header::kSize);
    put_be16(h + header::bthDepth, plan.depth());
    put_be32(h + header::bthRoot, plan.root());
    put_be32(h + header::bthNRecs, plan.leaf_records);
    bool has_leaves = !plan.levels.empty();
    // An empty tree reports 0 for both its first and its last leaf.
    put_be32(h + header::bthFNode, has_leaves ? plan.level_start[0] : 0);
    put_be32(h + header::bthLNode, has_leaves ? plan.level_start[0] + uint32_t(plan.levels[0].size()) - 1 : 0);
    put_be16(h + header::bthNodeSize, node::kSize);
    put_be16(h + header::bthKeyLen, plan.max_key_length);
    put_be32(h + header::bthNNodes, plan.total_nodes);
    put_be32(h + header::bthFree, plan.total_nodes - plan.used_nodes);
    n.add(header::kUserRecordSize);
    uint8_t* map = n.add(header::kMapRecordSize);
    // The header's map covers nodes 0 onward; the map nodes continue from the last bit it covers.
    set_map_bits(map, map_bits_in_header(), 0, plan.used_nodes);
    if (auto fault = n.emit(out)) return fault;
  }
  // The tree, level by level; nodes of one level are linked in key order.
  std::vector<uint8_t> key(plan.max_key_length + 1u);
  for (size_t level = 0; level < plan.levels.size(); level++) {
    const auto& nodes = plan.levels[level];
    uint32_t first = plan.level_start[level];
    for (uint32_t i = 0; i < nodes.size(); i++) {
      uint32_t forward = i + 1 < nodes.size() ? first + i + 1 : 0;
      uint32_t backward = i > 0 ? first + i - 1 : 0;
      // Leaves have height 1, and each index level is one higher; the levels' ends link to 0.
      node_builder n(first + i, level == 0 ? node::kLeaf : node::kIndex, uint8_t(level + 1), forward, backward);
      const btree_node_span& span = nodes[i];
      for (uint32_t r = span.first; r < span.first + span.count; r++) {
        if (level == 0) {
          records.put_leaf(r, n.add(records.leaf_size(r)));
        } else {
          uint8_t* at = n.add(uint32_t(key.size()) + 4);
          // The key is copied only when out.storing() is true; otherwise only the record's space
          // and its child number are written.
          if (out.storing()) records.put_index_key(leftmost_leaf_record(plan, level - 1, r), at);
          // The child's node number is its position in the level below plus that level's first
          // node number.
          put_be32(at + key.size(), plan.level_start[level - 1] + r);
        }
      }
      if (auto fault = n.emit(out)) return fault;
    }
  }
  // Map nodes continue the header's map record.
  uint32_t covered = map_bits_in_header();
  for (uint32_t m = 0; m < plan.map_nodes; m++) {
    uint32_t self = plan.first_map_node + m;
    // Map nodes are chained by forward links, the last one linking to 0.
    node_builder n(self, node::kMap, 0, m + 1 < plan.map_nodes ? self + 1 : 0, 0);
    uint8_t* map = n.add(header::kMapNodeRecordSize);
    set_map_bits(map, map_bits_per_node(), covered, plan.used_nodes);
    covered += map_bits_per_node();
    if (auto fault = n.emit(out)) return fault;
  }
  // Free nodes are zero.
  out.reserve((plan.total_nodes - plan.used_nodes) * node::kSize);
  // A final check that the header, tree, map and free nodes together made exactly the planned file
  // length.
  if (out.position() - start != plan.file_bytes())
    return btree_fault{plan.total_nodes, out.position() - start, plan.file_bytes(), true};
  return std::nullopt;
}

}  // namespace hfs_volume
