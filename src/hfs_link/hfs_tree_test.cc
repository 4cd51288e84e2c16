/*
 * Tests how make_hfs_tree, hfs_name_for and estimate_hfs_span turn a hand-built image tree into
 * HFS entries. The fixture resets run state and settings before and after each test, and selects
 * Latin-1 input and Macintosh Roman output charsets for name conversion. It owns every entry,
 * folder and record it makes through unique_ptr vectors, so the raw links between them stay valid
 * for the whole test. Entries and folders are pushed at the head of their lists, so a list runs
 * from the last one added to the first.
 */
#include "hfs_link/hfs_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hfs_link/hfs_link.h"
#include "hfs_link/hfs_marks.h"
#include "hfs_volume/names.h"
#include "names/charset.h"
#include "run/run_state.h"
#include "settings/settings.h"

namespace {

class HfsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run();
    // Fresh default settings fix the fallback type and creator codes and leave -hfs-bless and the
    // other options empty.
    mutable_settings() = settings_t{};
    register_builtin_charsets();
    input_set = find_charset("iso8859-1");
    hfs_output_set = find_charset("cp10000");
    // The root gets its own entry, which make_hfs_tree reads for dates, but the entry is in no
    // list, so it is neither walked nor counted.
    root_.own_entry = entry(".", true);
  }
  void TearDown() override { reset_run(); }

  // An entry owned by the fixture, linked into `dir` when given.
  image_entry* entry(const std::string& name, bool dir, image_dir* into = nullptr) {
    entries_.push_back(std::make_unique<image_entry>());
    image_entry* e = entries_.back().get();
    e->source_name = name;
    // Marks a directory only through the flags byte of the ISO record, which is what is_dir reads
    // in these tests.
    if (dir) e->iso_record[dr::kFlags] = dr::kFlagDirectory;
    // Every entry gets a record, so every fixture file passes shown_in_hfs unless it is hidden or
    // associated.
    records_.push_back(std::make_unique<hfs_info_record>());
    e->hfs_info = records_.back().get();
    if (into != nullptr) {
      // Prepends, so a folder's list is in the reverse order of creation.
      e->next = into->entries;
      into->entries = e;
    }
    return e;
  }
  image_entry* file(image_dir& dir, const std::string& name, uint32_t sector, uint64_t size) {
    image_entry* e = entry(name, false, &dir);
    e->start_sector = sector;
    e->data_size = size;
    return e;
  }
  image_dir& folder(image_dir& parent, const std::string& name, const std::string& path) {
    dirs_.push_back(std::make_unique<image_dir>());
    image_dir& d = *dirs_.back();
    d.parent = &parent;
    // whole_name is what a bless path is compared against.
    d.side_record().whole_name = path;
    d.own_entry = entry(name, true, &parent);
    d.next_sibling = parent.first_child;
    parent.first_child = &d;
    return d;
  }
  const hfs_volume::entry* find(const hfs_volume::volume_input& input, const std::string& name) {
    for (const auto& e : input.entries) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }

  image_dir root_;
  std::vector<std::unique_ptr<image_entry>> entries_;
  std::vector<std::unique_ptr<image_dir>> dirs_;
  std::vector<std::unique_ptr<hfs_info_record>> records_;
};

TEST_F(HfsTree, FilesFoldersForksAndWhatHfsLeavesOut) {
  root_.side_record().whole_name = "/src";
  image_dir& sub = folder(root_, "sub", "/src/sub");
  image_entry* plain = file(root_, "plain.txt", 40, 5000);
  image_entry* resource = file(root_, "app", 50, 300);
  // The associated flag makes this the resource fork of the next "app" rather than an entry of its
  // own.
  resource->iso_record[dr::kFlags] |= dr::kFlagAssociated;
  image_entry* app = file(root_, "app", 51, 10);
  app->associated_entry = resource;
  std::memcpy(app->hfs_info->type, "APPL", 4);
  std::memcpy(app->hfs_info->creator, "Quor", 4);
  app->hfs_info->finder_flags = 0x2000;
  image_entry* copy = file(sub, "copy", 0, 5000);
  // The copy's own start sector is 0, but its data owner places its data at plain.txt's sector 40.
  copy->data_owner = plain;
  image_entry* hidden = file(sub, "hidden", 60, 1);
  mark_hfs_hidden(*hidden);
  image_entry* mac = file(sub, "unix-name", 61, 0);
  mac->hfs_info->set_mac_name("Mac Name");
  file(sub, "Mac name", 62, 1);  // the same name to HFS: numbered

  hfs_tree_options options;
  options.volume_name = "Vol";
  // Matches sub's whole_name, so sub is expected to be blessed.
  options.bless_path = "/src/sub";
  hfs_volume::volume_input input = make_hfs_tree(&root_, options);

  ASSERT_GE(input.entries.size(), 1u);
  EXPECT_EQ(input.entries[0].name, "Vol");
  EXPECT_TRUE(input.entries[0].folder);
  EXPECT_EQ(input.entries.size(), 7u);  // root, sub, plain.txt, app, copy, two Mac names
  const hfs_volume::entry* got = find(input, "app");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got->type.begin(), got->type.end()), "APPL");
  EXPECT_EQ(std::string(got->creator.begin(), got->creator.end()), "Quor");
  EXPECT_EQ(got->finder_flags, 0x2000);
  EXPECT_EQ(got->data.sector, 51u);
  EXPECT_EQ(uint64_t{got->data.length}, 10u);  // a copy: the field is packed
  EXPECT_EQ(got->resource.sector, 50u);
  EXPECT_EQ(uint64_t{got->resource.length}, 300u);
  got = find(input, "plain.txt");
  ASSERT_NE(got, nullptr);
  // A record with zero type and creator falls back to settings.hfs_type and hfs_creator, here the
  // defaults of settings_t{}.
  EXPECT_EQ(std::string(got->type.begin(), got->type.end()), "TEXT");  // the default codes
  EXPECT_EQ(std::string(got->creator.begin(), got->creator.end()), "unix");
  got = find(input, "copy");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->data.sector, 40u);  // shared data: the holder's sectors
  EXPECT_EQ(find(input, "hidden"), nullptr);
  const hfs_volume::entry* folder_entry = find(input, "sub");
  ASSERT_NE(folder_entry, nullptr);
  ASSERT_TRUE(input.blessed.has_value());
  EXPECT_EQ(&input.entries[*input.blessed], folder_entry);
  // The folder's list holds "Mac name" first: the Macintosh name of
  // "unix-name" comes later and is numbered.
  EXPECT_NE(find(input, "Mac name"), nullptr);
  got = find(input, "Mac Name#1");
  ASSERT_NE(got, nullptr);
  // unix-name has size 0, so its data extent is empty.
  EXPECT_EQ(uint64_t{got->data.length}, 0u);
  // Every entry comes after its parent in the list.
  for (uint32_t i = 1; i < input.entries.size(); i++) EXPECT_LT(input.entries[i].parent, i);
}

// In a later session (allocation area from sector 1016) a file whose data
// (either fork) stayed in an earlier session is not in the volume; empty
// files and this session's files are. A folder's Finder window goes along.
TEST_F(HfsTree, LaterSessionLeavesOutDataOfEarlierSessions) {
  image_dir& sub = folder(root_, "sub", "/sub");
  folder_finder window;
  window.window[0] = 40;
  window.window[3] = 400;
  window.view = 0x0200;
  window.scroll[1] = 9;
  sub.own_entry->hfs_info->set_folder(window);
  file(root_, "kept", 100, 5000);
  file(root_, "empty", 0, 0);
  file(root_, "new", 1020, 10);
  image_entry* resource = file(root_, "old-fork", 200, 30);
  resource->iso_record[dr::kFlags] |= dr::kFlagAssociated;
  // This file's data at 1030 is new, but its resource at 200 is earlier, which leaves the whole
  // file out.
  file(root_, "old-fork", 1030, 10)->associated_entry = resource;
  hfs_tree_options options;
  options.volume_name = "Vol";
  options.first_sector = 1016;
  hfs_volume::volume_input input = make_hfs_tree(&root_, options);
  std::vector<std::string> names;
  for (size_t i = 1; i < input.entries.size(); i++) names.push_back(input.entries[i].name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "new", "sub"}));
  const hfs_volume::entry* got = find(input, "sub");
  ASSERT_NE(got, nullptr);
  // The pointer's distance from the list's start is the entry's index, the key of folder_views.
  auto view = input.folder_views.find(uint32_t(got - input.entries.data()));
  ASSERT_NE(view, input.folder_views.end());
  EXPECT_EQ(view->second.window, (std::array<int16_t, 4>{40, 0, 0, 400}));
  EXPECT_EQ(view->second.view, 0x0200);
  EXPECT_EQ(view->second.scroll, (std::array<int16_t, 2>{0, 9}));
  // Only sub has a view: the root's own entry is never copied as a child, so it adds none.
  EXPECT_EQ(input.folder_views.size(), 1u);
}

TEST_F(HfsTree, NamesForHfs) {
  struct {
    std::string mac_name, source_name, want;
  } cases[] = {
      {"", "plain", "plain"},
      {"Given", "plain", "Given"},
      {"", "a:b", "a%b"},
      {"", std::string(40, 'x'), std::string(31, 'x')},
      {"", "caf\xe9", "caf\x8e"},  // Latin-1 to Macintosh Roman
  };
  // The 40-character name shows the cut at 31 characters, and "a:b" shows the ':' replacement.
  for (const auto& c : cases) EXPECT_EQ(hfs_name_for(c.mac_name, c.source_name), c.want) << c.source_name;
}

// A record's dates count where its bits say so, even a date of 0 (the
// earliest Macintosh date); the others are the run's time.
TEST_F(HfsTree, RecordDatesOrTheRunsTime) {
  struct {
    const char* name;
    uint8_t dates;
    uint32_t create, modify;
  } cases[] = {
      {"both", hfs_info_record::kHasCreateDate | hfs_info_record::kHasModifyDate, 1000, 2000},
      {"created", hfs_info_record::kHasCreateDate, 1000, 2000},
      {"modified", hfs_info_record::kHasModifyDate, 1000, 2000},
      {"zero", hfs_info_record::kHasCreateDate | hfs_info_record::kHasModifyDate, 0, 0},
      {"none", 0, 1000, 2000},
  };
  for (const auto& c : cases) {
    // Size 0 and first_sector 0 keep every one of these files in the volume, so only the dates
    // differ.
    image_entry* e = file(root_, c.name, 0, 0);
    e->hfs_info->dates = c.dates;
    e->hfs_info->create_date = c.create;
    e->hfs_info->modify_date = c.modify;
  }
  hfs_tree_options options;
  options.volume_name = "Vol";
  options.now = 1700000000;
  options.local_offset = 3600;
  // Worked out with the same mac_date call and offset as make_hfs_tree, so the fallback dates
  // compare equal.
  uint32_t now = hfs_volume::mac_date(options.now, options.local_offset);
  hfs_volume::volume_input input = make_hfs_tree(&root_, options);
  for (const auto& c : cases) {
    const hfs_volume::entry* got = find(input, c.name);
    ASSERT_NE(got, nullptr) << c.name;
    // The "zero" case expects 0, not the run's time, because its bits are set.
    EXPECT_EQ(got->created, (c.dates & hfs_info_record::kHasCreateDate) ? c.create : now) << c.name;
    EXPECT_EQ(got->modified, (c.dates & hfs_info_record::kHasModifyDate) ? c.modify : now) << c.name;
  }
}

TEST_F(HfsTree, EstimateCountsFilesAndSectors) {
  file(root_, "a", 0, 1);
  file(root_, "b", 0, 2049);
  image_dir& sub = folder(root_, "sub", "/sub");
  file(sub, "c", 0, 0);
  // Four list entries count: a, b, sub's own entry and c. Only a and b have data, so there are two
  // forks, with a taking one sector and b, at 2049 bytes, taking two.
  hfs_volume::span_estimate e = estimate_hfs_span(&root_, 30);
  EXPECT_EQ(e.files_start, 30u);
  EXPECT_EQ(e.file_sectors, 3u);
  EXPECT_EQ(e.forks, 2u);
  EXPECT_EQ(e.catalog_entries, 4u);
}

}  // namespace
