// The magic file of "-magic": lines in the traditional format of the Unix
// file command (offset, type, test, message). The message of the first line
// whose test holds for a file's first bytes is that file's magic text; this
// layer reads it as a creator and a type.
//
// The reader is reduced: continuation lines (">...") and indirect offsets
// are skipped, and a string test compares bytes with "=", "<", ">" or "!".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct magic_test {
  enum kind_t : uint8_t { number, string } kind = number;
  uint8_t width = 1;          // bytes of a number: 1, 2 or 4
  bool big_endian = false;    // byte order of a number (the plain types: the host's)
  uint64_t offset = 0;
  uint64_t mask = ~uint64_t(0);
  char op = '=';              // = < > & ^ ! or x (any value)
  int64_t value = 0;
  std::string text;           // the test of a string
  std::string message;
};

/// The bytes of a file that the tests may look at: tests beyond them fail.
inline constexpr size_t kMagicReadMax = 65536;

/// Reads one line; false for a comment, a blank or continuation line, and a
/// line this reader does not understand.
bool parse_magic_line(const std::string& line, magic_test& test);

class magic_table {
 public:
  void add(const magic_test& test);
  size_t size() const { return tests_.size(); }
  /// How many first bytes of a file the tests need (at most kMagicReadMax).
  size_t bytes_needed() const { return needed_; }
  /// The message of the first test that holds for the bytes.
  std::optional<std::string> match(const uint8_t* data, size_t size) const;

 private:
  std::vector<magic_test> tests_;
  size_t needed_ = 0;
};

/// A magic text read as two four-character words, creator then type; false
/// unless it holds both.
bool magic_codes(const std::string& text, char (&creator)[4], char (&type)[4]);
