// An HFS B*-tree file (catalog or extents overflow) built bottom-up from its
// leaf records in key order: leaf nodes filled in turn, index levels over
// them until one node (the root) remains, the header node, map nodes when the
// header's map cannot count every node, and free nodes up to the file size.
// plan_btree() decides which record goes into which node; put_btree() emits
// the nodes through a byte sink, checking that each node is exactly one node
// long. A plan that does not fit is a fault returned to the caller, whose
// stage reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hfs_volume/hfs_format.h"
#include "iso9660/byte_sink.h"
#include "iso9660/read_result.h"

namespace hfs_volume {

/// The leaf records of a tree, in key order.
class btree_records {
 public:
  virtual ~btree_records() = default;
  virtual size_t count() const = 0;
  /// Bytes of leaf record i: its key padded to an even length, then its data.
  virtual uint32_t leaf_size(size_t i) const = 0;
  /// Writes leaf record i (leaf_size(i) bytes, zero-filled beforehand).
  virtual void put_leaf(size_t i, uint8_t* out) const = 0;
  /// Writes the full-length index key naming record i (max_key_length + 1
  /// bytes, zero-filled beforehand).
  virtual void put_index_key(size_t i, uint8_t* out) const = 0;
};

/// One node of a level: the records it holds, [first, first + count) of the
/// leaf records for a leaf, of the level below for an index node.
struct btree_node_span {
  uint32_t first = 0;
  uint32_t count = 0;
};

struct btree_plan {
  uint16_t max_key_length = 0;
  /// levels[0] are the leaves, the last level holds the root alone.
  std::vector<std::vector<btree_node_span>> levels;
  /// Node number of the first node of each level (all nodes of a level are
  /// numbered in a row; node 0 is the header).
  std::vector<uint32_t> level_start;
  uint32_t map_nodes = 0;
  uint32_t first_map_node = 0;
  /// Nodes in use (header, tree, map) and in the file (with free ones).
  uint32_t used_nodes = 0;
  uint32_t total_nodes = 0;
  uint32_t leaf_records = 0;

  uint32_t depth() const { return uint32_t(levels.size()); }
  uint32_t root() const { return levels.empty() ? 0 : level_start.back(); }
  uint32_t file_bytes() const { return total_nodes * node::kSize; }
};

/// A node that did not come out one node long: its number in the file, the
/// bytes it took (descriptor, records and offsets) and the node size; or a
/// file that did not come out as long as its plan (node is then the node
/// count).
struct btree_fault {
  uint32_t node = 0;
  uint64_t bytes = 0;
  uint64_t expected = 0;
  bool whole_file = false;
};

/// Lays the tree out; the file is rounded up to whole units of unit_bytes
/// (the allocation block size, a multiple of the node size). A leaf record
/// larger than a node fails with its number and size.
read_result<btree_plan> plan_btree(const btree_records& records, uint16_t max_key_length, uint32_t unit_bytes);

/// Emits every node of the file (plan.file_bytes() bytes). A node the plan
/// overfills is not emitted: the first such node is returned, and nothing
/// more is emitted.
std::optional<btree_fault> put_btree(byte_sink& out, const btree_plan& plan, const btree_records& records);

/// Records a leaf node can hold when filled from the front: the most records
/// of the given sizes, in turn from first, that fit one node.
uint32_t records_that_fit(const btree_records& records, size_t first);

}  // namespace hfs_volume
