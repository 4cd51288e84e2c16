// Fuzz target: the run-control file. The input becomes a file named by
// QUORVELRC (the candidate after the current directory's, which must not have
// one), is read into fresh settings, and every value must fit its field.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diag/fuzz_input_file.h"
#include "driver/options/options.h"
#include "settings/settings.h"

namespace {

fuzz_input_file g_input;

void set_up() {
  // Working directories are left alone: libFuzzer's corpus and artifact paths
  // may be relative to them.
  if (access(".quorvelrc", F_OK) == 0) {
    std::fputs("rcfile_fuzz: the current directory has a .quorvelrc, which would be read instead\n", stderr);
    std::exit(1);
  }
  g_input.create("rcfile", ".quorvelrc");
  setenv("QUORVELRC", g_input.file().c_str(), 1);
}

void check_width(const std::string& value, size_t width) {
  if (value.size() > width) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (set_up(), true);
  (void)ready;
  g_input.write(data, size);
  mutable_settings() = settings_t{};
  mutable_settings().verbosity = size % 2;  // with and without the "Using" line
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
