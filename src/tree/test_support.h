// Helpers shared by the component tests: a clean global state and small
// source trees in a temporary directory.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "settings/settings.h"
#include "tree/tree.h"
#include "writer/extents.h"
#include "writer/layout.h"

/// Resets the settings and the tree-wide state between tests.
inline void reset_run_state() {
  mutable_settings() = settings_t{};
  reset_run();
}

/// A temporary directory removed at the end of the test.
class temp_tree {
 public:
  temp_tree() {
    char pattern[] = "/tmp/quorvel-test-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~temp_tree() { std::system(("rm -rf '" + root_ + "'").c_str()); }
  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  void dir(const std::string& relative) const { ::mkdir(path(relative).c_str(), 0755); }
  void file(const std::string& relative, const std::string& content = "") const {
    std::ofstream(path(relative), std::ios::binary) << content;
  }
  void link(const std::string& target, const std::string& relative) const {
    int ignored = ::symlink(target.c_str(), path(relative).c_str());
    (void)ignored;
  }

 private:
  std::string root_;
};
