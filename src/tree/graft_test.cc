/*
 * Tests the graft-point parsing: a table checks separator position, unescaping of the graft part
 * and first_source_path on the same specifications, then resolve_pathspec runs against a temporary
 * tree. The second test checks that made directories chain to their parents, that a directory
 * source gets no short name, that equivalent specifications reach the same directory and that an
 * empty graft falls back to the root.
 */
#include "tree/graft.h"

#include <gtest/gtest.h>

#include "tree/test_support.h"

namespace {

TEST(Graft, SeparatorAndEscapes) {
  reset_run_state();
  mutable_settings().graft_points = true;
  // Each case gives the specification, the expected separator (-1 for none), the unescaped graft
  // part and the source path first_source_path should return.
  struct {
    std::string spec;
    long separator;
    std::string graft;
    std::string source;
  } cases[] = {
      {"docs/=/home/u/manual", 5, "docs/", "/home/u/manual"},
      {"a\\=b=x", 4, "a=b", "x"},
      {"a\\\\b=x", 4, "a\\b", "x"},
      {"a\\\\=b=x", 5, "a\\=b", "x"},
      {"=abc", -1, "", "=abc"},
      {"plain", -1, "", "plain"},
      {"a\\xb=c\\", 4, "a\\xb", "c"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(find_graft_separator(c.spec.c_str()), c.separator) << c.spec;
    if (c.separator >= 0) {
      EXPECT_EQ(unescape_pathspec(c.spec.substr(0, size_t(c.separator))), c.graft) << c.spec;
    }
    EXPECT_EQ(first_source_path(c.spec.c_str()), c.source) << c.spec;
  }
  mutable_settings().graft_points = false;
  // With graft points off, "=" is an ordinary byte of the path.
  EXPECT_EQ(first_source_path("foo=bar"), "foo=bar");
}

TEST(Graft, ResolveMakesDirectoriesAndNames) {
  reset_run_state();
  mutable_settings().graft_points = true;
  temp_tree tmp;
  tmp.dir("manual");
  tmp.file("notes.txt", "n");
  image_entry root_template;
  // resolve_pathspec starts at image_root, so the root is made first.
  find_or_make_dir(nullptr, "", &root_template, true);

  std::string spec = "a/b/c=" + tmp.path("notes.txt");
  resolved_pathspec r = resolve_pathspec(spec.c_str());
  ASSERT_NE(r.target, image_root);
  EXPECT_EQ(r.target->dir_name, "b");
  EXPECT_EQ(whole_name_of(*r.target), "a/b");
  EXPECT_EQ(r.target->parent->dir_name, "a");
  EXPECT_EQ(r.short_name, "c");
  EXPECT_EQ(r.source_path, tmp.path("notes.txt"));

  std::string dir_spec = "/docs=" + tmp.path("manual");
  resolved_pathspec d = resolve_pathspec(dir_spec.c_str());
  EXPECT_EQ(d.target->dir_name, "docs");
  EXPECT_FALSE(d.has_short_name);
  std::string again = "./docs/=" + tmp.path("manual");
  // "./docs/" and "/docs" strip to the same name, so the existing directory is reused rather than
  // a second one made.
  EXPECT_EQ(resolve_pathspec(again.c_str()).target, d.target);

  std::string empty = ".//=" + tmp.path("manual");
  // ".//" strips to nothing, so the graft falls back to the root.
  EXPECT_EQ(resolve_pathspec(empty.c_str()).target, image_root);

  // Made directories keep the graft text as written up to their own name,
  // with its "./", "../" and doubled slashes; their entries report the same.
  std::string odd = "x/./y/../z//w/f=" + tmp.path("notes.txt");
  resolved_pathspec o = resolve_pathspec(odd.c_str());
  EXPECT_EQ(whole_name_of(*o.target), "x/./y/../z//w");
  EXPECT_EQ(whole_name_of(*o.target->own_entry), "x/./y/../z//w");
  EXPECT_EQ(whole_name_of(*o.target->parent), "x/./y/../z");
  EXPECT_EQ(o.target->parent->parent->dir_name, "x");
}

}  // namespace
