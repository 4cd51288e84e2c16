// A temporary directory for tests, removed with everything in it.
#pragma once

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace rock_test {

// Each object makes its own fresh directory under /tmp, and its destructor deletes that directory
// with everything inside it.
class temp_dir {
 public:
  temp_dir() {
    char pattern[] = "/tmp/quorvel-rock-XXXXXX";
    const char* made = mkdtemp(pattern);
    // If mkdtemp fails, the path stays empty, so file() gives names relative to "/" and the
    // destructor removes nothing.
    path_ = made != nullptr ? made : "";
  }
  ~temp_dir() {
    if (path_.empty()) return;
    // FTW_DEPTH visits children before their directory, so each directory is already empty when
    // removed; FTW_PHYS removes links themselves instead of their targets.
    nftw(
        path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 8,
        FTW_DEPTH | FTW_PHYS);
  }
  // A copy would delete the same directory a second time.
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace rock_test
