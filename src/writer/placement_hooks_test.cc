// The file stage's extension points: trailing gaps per file, a hook after
// the placement, and hooks around the file data in the write step.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "iso9660/bytes.h"
#include "iso9660/directory_record.h"
#include "run/extension_points.h"
#include "writer/extents.h"
#include "writer/filedata.h"
#include "writer/flat_tree_test_util.h"

namespace {

// The file area starts at sector 100, where the session and its writing do.
struct file_area : flat_source_tree {
  file_area() : flat_source_tree(100) { session_base = sectors_written = 100; }
};

TEST(PlacementHooks, GapsAVolumeBehindTheDataAndItsWrites) {
  {
    file_area area;
    mutable_settings().verbosity = 0;
    area.file("a", std::string(3000, 'a'));  // two sectors
    area.file("b", "b");
    std::vector<std::string> calls;
    placement_hooks& hooks = run_hooks.placement;
    hooks.padding.push_back({[&calls](const image_dir&, const image_dir&) { calls.push_back("enter"); },
                             [](const image_dir&, const image_entry& entry) -> uint32_t {
                               return entry.source_name == "a" ? 3 : 0;
                             },
                             [] { return true; }});
    hooks.after_placement.push_back([&calls] {
      calls.push_back("placed at " + std::to_string(next_sector));
      pending_file volume;
      volume.in_memory = true;
      volume.data.assign(kSectorSize, 'v');
      volume.size = kSectorSize;
      volume.start = next_sector;
      volume.patched_copy = true;
      volume.entry = image_root->entries;
      pending_files.push_back(std::move(volume));
      next_sector += 1;
    });
    hooks.before_file_data.push_back([&calls](std::FILE*) { calls.push_back("before"); });
    hooks.after_file_data.push_back([&calls](std::FILE*) { calls.push_back("after"); });

    generate_file_layout();
    ASSERT_EQ(pending_files.size(), 3u);
    EXPECT_EQ(pending_files[0].start, 100u);
    EXPECT_EQ(pending_files[0].pad_after, 3u);
    EXPECT_EQ(pending_files[1].start, 105u);  // behind a's two sectors and its gap
    EXPECT_EQ(next_sector, 107u);

    std::FILE* out = std::tmpfile();
    write_file_stage(out);
    EXPECT_EQ(sectors_written, 107u);  // the gap written as zero sectors
    EXPECT_EQ(calls, (std::vector<std::string>{"enter", "placed at 106", "before", "after"}));
    std::fclose(out);
  }
}

TEST(PlacementHooks, GapsGivenUpLaterAreClosedBeforeTheWrite) {
  // The padding gives a gap after "a", then gives up while "b" is placed
  // (unsorted placement): "b" moves up over the gap, the sharer of "b"
  // follows it, and the write fills exactly the sectors counted.
  file_area area;
  mutable_settings().verbosity = 0;
  area.file("a", std::string(3000, 'a'));
  image_entry* b = area.file("b", "b");
  image_entry* c = area.file("c", "c");
  bool given_up = false;
  run_hooks.placement.padding.push_back({nullptr,
                                         [&given_up](const image_dir&, const image_entry& entry) -> uint32_t {
                                           if (entry.source_name == "b") given_up = true;
                                           return entry.source_name == "a" ? 3 : 0;
                                         },
                                         [&given_up] { return !given_up; }});
  run_hooks.placement.owner_finders.push_back(
      [b](image_entry* entry) { return entry->source_name == "c" ? b : nullptr; });

  generate_file_layout();
  ASSERT_EQ(pending_files.size(), 2u);
  EXPECT_EQ(pending_files[0].pad_after, 0u);
  EXPECT_EQ(pending_files[1].start, 102u);
  EXPECT_EQ(b->start_sector, 102u);
  EXPECT_EQ(get_le32(c->iso_record + dr::kExtent), 102u);
  EXPECT_EQ(next_sector, 103u);

  std::FILE* out = std::tmpfile();
  write_file_stage(out);
  EXPECT_EQ(sectors_written, 103u);
  std::fclose(out);
}

}  // namespace
