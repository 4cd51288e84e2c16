// The Macintosh layer's scan hooks, registered at the scan's extension points.
#include <memory>

#include "hfs_link/hfs_link.h"
#include "hfs_link/mac_scan.h"
#include "model/image_tree.h"
#include "run/extension_points.h"

void attach_mac_layer() {
  // Sets the layer up from the settings before any hook can run; a failing setup ends the run
  // through mac_fatal.
  start_mac_layer();
  scan_hooks& scan = run_hooks.get().scan;
  // Adapts the hook's signature: the directory is ignored and only the name decides.
  scan.reserved_name.push_back([](const image_dir&, const char* name) { return reserved_mac_name(name); });
  scan.find_associated.push_back(
      [](const image_dir& dir, const char* whole_path, const char* name) -> std::optional<associated_file> {
        // Yields nothing when the file is hidden from HFS or no convention finds a resource fork;
        // otherwise the pair holds the fork's path and the convention's row.
        auto found = resource_fork_file(dir, whole_path, name);
        if (!found) return std::nullopt;
        return associated_file{found->first, found->second};
      });
  scan.file_info.push_back(attach_file_info);
  // apply_forks only finds fork places that attach_file_info stored for the same entry, and erases
  // them once applied.
  scan.file.push_back(apply_forks);
  scan.made_directory.push_back([](image_entry& entry, image_dir*) {
    // A directory left without a record by attach_file_info, such as one hidden from HFS, still
    // gets an empty one here.
    if (!entry.hfs_info) entry.hfs_info = new_hfs_info();
  });
  scan.directory_scanned.push_back(forget_scanned_dir);
}
