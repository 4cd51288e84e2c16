#include "dvd/dvd_hooks.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "diag/diag.h"
#include "dvd/dvd_layout.h"
#include "model/image_tree.h"
#include "run/extension_points.h"

namespace dvd {
namespace {

// Reading a DVD-Video layout failed: the rest of the run places files as
// without -dvd-video, and gaps given before are no longer kept.
run_local<bool> g_given_up;
// The layout of each chain of sibling directories, read when the placement
// first reaches the chain; and the layout of the directory being placed.
run_local<std::unordered_map<const image_dir*, std::optional<layout>>> g_chain_layouts;
run_local<const layout*> g_current;

// A chain of sibling directories holding a VIDEO_TS directory gets the gaps
// its IFO files announce; the layout serves the whole chain. The directory
// is looked for in the whole chain, not only at its head: DVD trees have
// AUDIO_TS beside VIDEO_TS, and which of the two the scan met first depends
// on the order the source file system lists them in; without the gaps such
// a disc does not play.
std::optional<layout> read_chain_layout(const image_dir* chain) {
  const image_dir* video_ts = chain;
  while (video_ts != nullptr && whole_name_view(*video_ts).find("VIDEO_TS") == std::string_view::npos)
    video_ts = video_ts->next_sibling;
  if (video_ts == nullptr) return std::nullopt;
  const std::string whole = whole_name_of(*video_ts);
  std::string root = whole.substr(0, whole.size() >= 8 ? whole.size() - 8 : 0);
  if (root.size() > 258) root.resize(258);
  std::optional<layout> found = read_layout(root);
  if (!found) {
    warn_code(-1, "Unable to make a DVD-Video image.\n");
    g_given_up = true;
  }
  return found;
}

void enter_directory(const image_dir& dir, const image_dir& top) {
  // A walk starts at its top: the layouts of an earlier walk are done with.
  if (&dir == &top) g_chain_layouts.get().clear();
  g_current = nullptr;
  if (g_given_up) return;
  const image_dir* chain = &dir == &top || dir.parent == &dir ? &dir : dir.parent->first_child;
  auto found = g_chain_layouts.find(chain);
  if (found == g_chain_layouts.end()) found = g_chain_layouts.emplace(chain, read_chain_layout(chain)).first;
  if (found->second) g_current = &*found->second;
}

uint32_t pad_after(const image_dir&, const image_entry& entry) {
  return g_current != nullptr ? gap_for_name(*g_current, entry.source_name) : 0;
}

}  // namespace

void attach_to_run() {
  extension_points& hooks = run_hooks;
  hooks.scan.weight.push_back([](const image_entry& entry, const image_dir& dir, int32_t weight) {
    return weight_for(entry.source_name, &dir, weight);
  });
  hooks.placement.padding.push_back({enter_directory, pad_after, [] { return !g_given_up.get(); }});
}

}  // namespace dvd
