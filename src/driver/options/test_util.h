// Helpers shared by the option tests: argument vectors, exact-text patterns
// for death tests and a clean settings record.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "driver/options/options.h"
#include "settings/settings.h"

namespace options_test {

/// An argument vector that owns its words; the program name comes first.
class command_line {
 public:
  command_line(std::initializer_list<const char*> args)
      : command_line(std::vector<std::string>(args.begin(), args.end())) {}
  explicit command_line(const std::vector<std::string>& args) {
    words_.push_back("quorvel");
    words_.insert(words_.end(), args.begin(), args.end());
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }
  parsed_command_line parse() { return parse_options(argc(), argv()); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

/// A regular expression that matches exactly the given text.
inline std::string exact(const std::string& text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string("\\.[]()*+?{}|^$").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

/// Default settings, and "quorvel" as the name in front of messages.
inline void reset_settings() {
  static char name[] = "quorvel";
  static char* args[] = {name, nullptr};
  save_program_args(1, args);
  mutable_settings() = settings_t{};
}

inline const char* usage_text() {
  return "Usage: quorvel [options] file...\n\nUse quorvel -help\nto get a list of valid options.\n";
}

}  // namespace options_test
