/*
 * Tests the scan of source trees into the image tree. Each test fills a temporary tree, sets run
 * settings, scans it into the image root and checks the entries, sizes, flags or warnings that
 * result. The fixture rebuilds an empty root before each scan, so a test can call SetUp again to
 * scan the same files under other settings. adjust_status, merging of two sources, the root's dot
 * entries, the run's source file system and the scan hooks are covered too.
 */
#include "tree/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "run/extension_points.h"
#include "run/source_fs.h"
#include "tree/test_support.h"

namespace {

class ScanTest : public ::testing::Test {
 protected:
  // Resets the global run state, including settings changed by an earlier scan, and makes a fresh
  // image root from root_template; the temporary tree keeps its files.
  void SetUp() override {
    reset_run_state();
    mutable_settings().verbosity = 0;
    root_template = image_entry();
    find_or_make_dir(nullptr, "", &root_template, true);
  }
  // A set drops order and duplicates: the data entry and resource fork both named "doc" show up as
  // one "doc".
  std::set<std::string> names(image_dir* dir = nullptr) const {
    std::set<std::string> out;
    for (image_entry* e = (dir ? dir : image_root)->entries; e != nullptr; e = e->next) {
      out.insert(e->source_name);
    }
    return out;
  }
  // Returns the first match in list order, so with two same-named entries only the earlier one is
  // found.
  image_entry* find(const std::string& name) const {
    for (image_entry* e = image_root->entries; e != nullptr; e = e->next) {
      if (e->source_name == name) return e;
    }
    return nullptr;
  }
  // An ASSERT inside a helper only returns from the helper, so a failing scan does not stop the
  // test by itself.
  void scan() { ASSERT_EQ(scan_directory(image_root, tmp.root().c_str(), &root_template), 1); }
  temp_tree tmp;
  image_entry root_template;
};

TEST_F(ScanTest, BackupNamesSkippedWithNoBak) {
  for (const char* n : {"notes~", "#memo#", "a#b", "old.bak", "bak", "x.bak2"}) tmp.file(n);
  mutable_settings().include_backups = false;
  scan();
  // "a#b" is dropped as well, while "bak" (no dot) and "x.bak2" (suffix not exactly ".bak") stay.
  EXPECT_EQ(names(), (std::set<std::string>{"bak", "x.bak2"}));
}

TEST_F(ScanTest, TableNameSkippedOnlyWhenExact) {
  tmp.file("TRANS.TBL");
  tmp.file("trans.tbl");
  mutable_settings().translation_table = true;
  scan();
  // Only the exact upper-case table name is skipped; the lower-case file stays and is listed as an
  // ordinary file.
  EXPECT_EQ(names(), (std::set<std::string>{"trans.tbl"}));
  EXPECT_EQ(find("trans.tbl")->table_text(), "F\ttrans.tbl\n");
}

// Four runs over the same links. By default both links are left out with a warning. With Rock
// Ridge both are kept as entries of size 0 and no inode. Following links gives the target's 5
// bytes and drops the dangling one. With both settings, the dangling link is kept as a link of
// size 0.
TEST_F(ScanTest, SymbolicLinksByMode) {
  tmp.file("target.txt", "12345");
  tmp.link("target.txt", "link");
  tmp.link("missing", "dangling");
  {
    ::testing::internal::CaptureStderr();
    scan();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(names(), (std::set<std::string>{"target.txt"}));
    EXPECT_NE(err.find("Symlink " + tmp.path("link") + " ignored - continuing.\n"), std::string::npos);
  }
  // SetUp restores the default settings, so each mode is tested alone.
  SetUp();
  mutable_settings().rock_ridge = true;
  scan();
  ASSERT_NE(find("link"), nullptr);
  EXPECT_EQ(find("link")->data_size, 0u);
  EXPECT_EQ(find("link")->inode_number, NO_INODE);
  ASSERT_NE(find("dangling"), nullptr);
  SetUp();
  mutable_settings().follow_links = true;
  ::testing::internal::CaptureStderr();
  scan();
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(find("link"), nullptr);
  EXPECT_EQ(find("link")->data_size, 5u);
  EXPECT_EQ(find("dangling"), nullptr);
  SetUp();
  mutable_settings().follow_links = mutable_settings().rock_ridge = true;
  scan();
  ASSERT_NE(find("dangling"), nullptr);
  EXPECT_EQ(find("dangling")->data_size, 0u);
}

// With rationalize and the forced owners and directory mode, owners become 0. Directories, links
// and regular files without a file-mode override become 0555, the setuid bit included (04777 gives
// 0555). An override of 0444 applies to regular files only.
TEST(AdjustStatus, RationalisedModesAndOwners) {
  struct {
    bool file_override;
    unsigned file_mode;
    mode_t in;
    mode_t out;
  } cases[] = {
      {false, 0, S_IFREG | 0640, S_IFREG | 0555},   {false, 0, S_IFDIR | 0700, S_IFDIR | 0555},
      {false, 0, S_IFREG | 04777, S_IFREG | 0555},  {true, 0444, S_IFREG | 0640, S_IFREG | 0444},
      {true, 0444, S_IFDIR | 0700, S_IFDIR | 0555}, {true, 0444, S_IFLNK | 0777, S_IFLNK | 0555},
  };
  for (auto& c : cases) {
    reset_run_state();
    mutable_settings().rationalize = mutable_settings().force_uid = mutable_settings().force_gid = mutable_settings().force_dir_mode = true;
    mutable_settings().force_file_mode = true;
    // Rows without an override give file_mode_value 0 even though force_file_mode is set.
    mutable_settings().file_mode_value = c.file_override ? c.file_mode : 0;
    struct stat st {};
    st.st_mode = c.in;
    st.st_uid = 1000;
    st.st_gid = 1000;
    adjust_status(&st);
    EXPECT_EQ(st.st_mode, c.out) << std::oct << c.in;
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
  }
  // -file-mode alone: links and devices still take the general rule.
  reset_run_state();
  mutable_settings().force_file_mode = true;
  mutable_settings().file_mode_value = 0444;
  struct stat link {};
  link.st_mode = S_IFLNK | 0777;
  adjust_status(&link);
  EXPECT_EQ(link.st_mode, S_IFLNK | 0555);
}

// Up to 4 GiB - 1 a file fits one extent at every level; 4 GiB and more
// need level 3 (several records); UDF describes at most 234 pieces of
// 2^30 - 2048 bytes in its one file entry sector.
TEST_F(ScanTest, SizeLimitsByLevelAndUdf) {
  struct row {
    int level;
    bool udf;
    uint64_t size;
    const char* warning;  // null: accepted
  };
  // 234 * (1073741824 - 2048) = 234 * 1073739776 = 251255107584 bytes, the largest size accepted
  // with UDF.
  const uint64_t udf_max = 234 * ((uint64_t(1) << 30) - 2048);
  // Sizes up to 0xFFFFFFFF pass at level 1. 2^32 is refused at levels 1 and 2 with a hint to use
  // level 3, and accepted at level 3. udf_max + 1 is refused only when UDF is on.
  const row rows[] = {
      {1, false, 2147483647, nullptr},
      {1, false, 0xFFFFFFFF, nullptr},
      {1, false, uint64_t(1) << 32, " is too large - ignoring (-iso-level 3 would include it)\n"},
      {2, true, uint64_t(1) << 32, " is too large - ignoring (-iso-level 3 would include it)\n"},
      {3, false, uint64_t(1) << 32, nullptr},
      {3, true, udf_max, nullptr},
      {3, true, udf_max + 1, " is too large for UDF - ignoring\n"},
      {3, false, udf_max + 1, nullptr},
  };
  for (const row& r : rows) {
    // Each row starts from an empty root and recreates f.bin, so an entry left by the previous row
    // cannot satisfy this row's checks.
    SetUp();
    mutable_settings().iso_level = r.level;
    mutable_settings().udf = r.udf;
    tmp.file("f.bin");
    // truncate sets the size without writing data, so sizes of hundreds of GiB need no real
    // content.
    ASSERT_EQ(truncate(tmp.path("f.bin").c_str(), off_t(r.size)), 0);
    ::testing::internal::CaptureStderr();
    scan();
    std::string err = ::testing::internal::GetCapturedStderr();
    if (r.warning == nullptr) {
      ASSERT_NE(find("f.bin"), nullptr) << r.size;
      EXPECT_EQ(find("f.bin")->data_size, r.size);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(find("f.bin"), nullptr) << r.size;
      EXPECT_NE(err.find("File too large. File " + tmp.path("f.bin") + r.warning), std::string::npos) << err;
    }
  }
  mutable_settings().iso_level = 1;
  mutable_settings().udf = false;
}

TEST_F(ScanTest, TwoSourcesMergeIntoOneDirectory) {
  tmp.dir("one");
  tmp.dir("one/docs");
  tmp.file("one/docs/a.txt");
  tmp.dir("two");
  tmp.dir("two/docs");
  tmp.file("two/docs/b.txt");
  // Both sources go into the same root with the same template; the second scan merges into what
  // the first made.
  ASSERT_EQ(scan_directory(image_root, tmp.path("one").c_str(), &root_template), 1);
  ASSERT_EQ(scan_directory(image_root, tmp.path("two").c_str(), &root_template), 1);
  // One "docs" entry, and no second child directory, shows that same-named subdirectories are
  // merged into one image directory holding both files.
  EXPECT_EQ(names(), (std::set<std::string>{"docs"}));
  ASSERT_NE(image_root->first_child, nullptr);
  EXPECT_EQ(image_root->first_child->next_sibling, nullptr);
  EXPECT_EQ(names(image_root->first_child), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ScanTest, RootDotDotCarriesTheRootStatus) {
  tmp.file("f");
  scan();
  // The root's parent is itself, so its ".." carries the same non-zero inode number as ".".
  ASSERT_EQ(image_root->tree_flags & (DF_HAS_DOT | DF_HAS_DOTDOT), DF_HAS_DOT | DF_HAS_DOTDOT);
  EXPECT_NE(image_root->dot.inode_number, 0u);
  EXPECT_EQ(image_root->dot.inode_number, image_root->dotdot.inode_number);
  // Neither is an entry of the directory.
  for (image_entry* e = image_root->entries; e != nullptr; e = e->next) EXPECT_FALSE(e->is_dot_name());
}


// The scan reads the source through the run's file system: a fake one makes
// an unreadable file and a failing directory without permission tricks (which
// a test running as root could not use anyway).
class refusing_fs : public posix_source_fs {
 public:
  // Matches the name alone (looked up relative to an open directory) and a whole path ending in
  // "/secret", so both ways the scan may ask are refused.
  int access(int dir_fd, const char* path, int mode) override {
    if (std::string(path) == "secret" || std::string(path).ends_with("/secret")) {
      errno = EACCES;
      return -1;
    }
    return posix_source_fs::access(dir_fd, path, mode);
  }
  // With fail_reading set, every directory read fails with EIO.
  struct dirent* read_dir(DIR* dir) override {
    if (fail_reading) {
      errno = EIO;
      return nullptr;
    }
    return posix_source_fs::read_dir(dir);
  }
  bool fail_reading = false;
};

TEST_F(ScanTest, SourceFileSystemIsTheRuns) {
  tmp.file("secret", "x");
  tmp.file("open", "y");
  refusing_fs fs;
  // The scan reads through the_run.fs, so swapping in the fake changes what it sees.
  the_run.fs = &fs;
  ::testing::internal::CaptureStderr();
  scan();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(names(), (std::set<std::string>{"open"}));
  EXPECT_NE(err.find("Permission denied. File " + tmp.path("secret") + " is not readable - ignoring"),
            std::string::npos)
      << err;
  fs.fail_reading = true;
  ::testing::internal::CaptureStderr();
  // Scanning into the same root again: a read failure is an ordinary failure, so scan_directory
  // still returns 1 and the message carries the system's text for EIO.
  EXPECT_EQ(scan_directory(image_root, tmp.root().c_str(), &root_template), 1);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Input/output error. Unable to open directory " + tmp.root()), std::string::npos) << err;
}

// A subsystem attached at the scan's extension points: it reserves a name,
// names a resource fork for each data file, attaches information, and
// weighs its files; the scan calls each where the entry takes shape.
TEST_F(ScanTest, ExtensionPointsShapeTheEntries) {
  tmp.dir(".forks");
  tmp.file(".forks/doc", "resource");
  tmp.file("doc", "data");
  tmp.file("plain", "p");
  tmp.dir("sub");
  std::vector<std::string> calls;
  scan_hooks& hooks = run_hooks.scan;
  // Reserving ".forks" keeps that directory out of the image, as names() shows below.
  hooks.reserved_name.push_back([](const image_dir&, const char* name) { return std::string(name) == ".forks"; });
  hooks.find_associated.push_back([this](const image_dir&, const char*, const char* name) {
    std::optional<associated_file> fork;
    // Only "doc" gets a fork, with type 7, which the fork entry keeps as apple_type.
    if (std::string(name) == "doc") fork = associated_file{tmp.path(".forks/doc"), 7};
    return fork;
  });
  hfs_info_record record;
  hooks.file_info.push_back([&calls, &record](image_entry& entry, image_dir&, int type, const struct stat& own) {
    // Only the fork entry (type 7) is given the record here; the test expects the data entry to
    // end up sharing that record.
    if (type != 0) entry.hfs_info = &record;
    // Each call overwrites finder_flags with the entry's own size: "resource" gives 8, then "data"
    // gives 4, so the final 4 shows the data entry came last.
    if (entry.hfs_info) entry.hfs_info->finder_flags = uint16_t(own.st_size);
    calls.push_back("info " + entry.source_name + " " + std::to_string(type));
  });
  hooks.directory.push_back([&calls](image_entry& entry) { calls.push_back("directory " + entry.source_name); });
  hooks.file.push_back([&calls](image_entry& entry) { calls.push_back("file " + entry.source_name); });
  hooks.directory_scanned.push_back([&calls](image_dir& dir) { calls.push_back("scanned " + dir.dir_name); });
  // Only "plain" is reweighted to 5; every other entry keeps the weight it was given.
  hooks.weight.push_back([](const image_entry& entry, const image_dir&, int32_t weight) {
    return entry.source_name == "plain" ? 5 : weight;
  });
  scan();

  EXPECT_EQ(names(), (std::set<std::string>{"doc", "plain", "sub"}));
  image_entry* data = nullptr;
  image_entry* fork = nullptr;
  // Both entries are named "doc"; the associated flag tells the fork from the data entry.
  for (image_entry* e = image_root->entries; e != nullptr; e = e->next) {
    if (e->source_name != "doc") continue;
    (e->flags() & dr::kFlagAssociated ? fork : data) = e;
  }
  ASSERT_NE(data, nullptr);
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(data->associated_entry, fork);
  EXPECT_EQ(data->next, fork);  // the fork entered first
  EXPECT_EQ(fork->apple_type, 7u);
  EXPECT_TRUE(fork->entry_flags & EF_HIDE_JOLIET);
  EXPECT_EQ(fork->inode_number, NO_INODE);
  EXPECT_EQ(data->hfs_info, fork->hfs_info);
  EXPECT_EQ(data->hfs_info, &record);
  EXPECT_EQ(record.finder_flags, 4);  // the data entry's own size came last
  EXPECT_EQ(find("plain")->sort_weight, 5);
  // The test expects the weight hook to have turned weight-based placement on.
  EXPECT_TRUE(sort_weights_in_use());
  // Only checks that each call happened, not the order of the calls.
  for (const char* call : {"info doc 7", "info doc 0", "file doc", "directory sub", "scanned sub", "file plain"}) {
    EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
  }
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "file doc"), 1);  // not for the fork
}

}  // namespace
