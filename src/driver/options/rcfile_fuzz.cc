// Fuzz target: the run-control file. The input becomes a file named by
// QUORVELRC (the candidate after the current directory's, which must not have
// one), is read into fresh settings, and every value must fit its field.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/options/options.h"
#include "driver/settings.h"

namespace {

std::string g_dir;
std::string g_path;

void remove_files() {
  std::remove(g_path.c_str());
  rmdir(g_dir.c_str());
}

void set_up() {
  // Working directories are left alone: libFuzzer's corpus and artifact paths
  // may be relative to them.
  if (access(".quorvelrc", F_OK) == 0) {
    std::fputs("rcfile_fuzz: the current directory has a .quorvelrc, which would be read instead\n", stderr);
    std::exit(1);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/qv-rcfile-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
  g_dir = pattern;
  g_path = g_dir + "/.quorvelrc";
  setenv("QUORVELRC", g_path.c_str(), 1);
  std::atexit(remove_files);
}

void write_file(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(g_path.c_str(), "wb");
  if (file == nullptr) __builtin_trap();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
  if (std::fclose(file) != 0) __builtin_trap();
}

void check_width(const std::string& value, size_t width) {
  if (value.size() > width) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (set_up(), true);
  (void)ready;
  write_file(data, size);
  settings = settings_t{};
  settings.verbosity = size % 2;  // with and without the "Using" line
  read_rc_file(nullptr);
  // The widths of the fields on the disc.
  for (const std::string* value :
       {&settings.preparer, &settings.publisher, &settings.appid, &settings.volset}) {
    check_width(*value, 128);
  }
  for (const std::string* value : {&settings.copyright, &settings.biblio, &settings.abstract_file}) {
    check_width(*value, 37);
  }
  check_width(settings.volid, 32);
  check_width(settings.sysid, 32);
  check_width(settings.hfs_type, 4);
  check_width(settings.hfs_creator, 4);
  return 0;
}
