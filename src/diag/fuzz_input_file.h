// One file in a private temporary directory that a fuzz target rewrites with
// each input, for parsers that read their input from a named file. The file
// and its directory are removed when the process exits.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class fuzz_input_file {
 public:
  /// Makes the directory ($TMPDIR or /tmp, "qv-<tag>-fuzz-XXXXXX") and names
  /// the file in it; call once.
  void create(const char* tag, const char* file_name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/qv-" + tag + "-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    dir() = pattern;
    path() = dir() + "/" + file_name;
    std::atexit([] {
      std::remove(path().c_str());
      rmdir(dir().c_str());
    });
  }
  /// Replaces the file's content with the input.
  void write(const void* data, size_t size) const {
    std::FILE* file = std::fopen(path().c_str(), "wb");
    if (file == nullptr) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
    if (std::fclose(file) != 0) __builtin_trap();
  }
  const std::string& file() const { return path(); }

 private:
  // One file per process: the exit handler reaches it without captures.
  static std::string& dir() {
    static std::string value;
    return value;
  }
  static std::string& path() {
    static std::string value;
    return value;
  }
};
