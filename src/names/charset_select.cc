// The choice of the four character sets in use from the settings.
#include <string>

#include "diag/diag.h"
#include "settings/settings.h"
#include "names/charset.h"

namespace {

// The set a name given by the user stands for: "default" is the identity set,
// which is not registered; "mac-roman" (Macintosh names only) is "cp10000".
charset* set_named(const std::string& name, bool mac) {
  if (name == "default") return default_charset();
  if (mac && name == "mac-roman") return find_charset("cp10000");
  return find_charset(name.c_str());
}

[[noreturn]] void report_unknown(const char* text) {
  diag_printf("%s", text);
  list_charsets();
  exit_program(1);
}

}  // namespace

void select_charsets() {
  forget_charset_files();  // of an earlier run in this process
  register_builtin_charsets();
  for (const std::string* name : {&settings.input_charset, &settings.output_charset,
                                  &settings.input_hfs_charset, &settings.output_hfs_charset}) {
    if (!name->empty()) load_charset_file(name->c_str());
  }

  charset* input =
      settings.input_charset.empty() ? find_charset("iso8859-1") : set_named(settings.input_charset, false);
  charset* output = settings.output_charset.empty() ? input : set_named(settings.output_charset, false);
  if (input == nullptr || output == nullptr) report_unknown("Unknown charset\nKnown charsets are:\n");
  input_set = input;
  output_set = output;

  charset* hfs_input = settings.input_hfs_charset.empty() ? find_charset("cp10000")
                                                          : set_named(settings.input_hfs_charset, true);
  charset* hfs_output =
      settings.output_hfs_charset.empty() ? hfs_input : set_named(settings.output_hfs_charset, true);
  if (hfs_input == nullptr || hfs_output == nullptr) {
    report_unknown("Unknown HFS charset\nKnown charsets are:\n");
  }
  hfs_input_set = hfs_input;
  hfs_output_set = hfs_output;
}
