/*
 * Keeps the entries hidden from HFS as a per-run set of addresses: marking inserts one and the
 * checks look it up, so identity, not the name, decides.
 */
#include "hfs_link/hfs_marks.h"

#include <unordered_set>

#include "model/image_tree.h"
#include "run/run_local.h"

namespace {
run_local<std::unordered_set<const image_entry*>> g_hidden;
}  // namespace

void mark_hfs_hidden(const image_entry& entry) { g_hidden.get().insert(&entry); }
bool is_hfs_hidden(const image_entry& entry) { return g_hidden.get().count(&entry) != 0; }
bool hfs_hidden_dir(const image_dir& dir) { return dir.own_entry != nullptr && is_hfs_hidden(*dir.own_entry); }
