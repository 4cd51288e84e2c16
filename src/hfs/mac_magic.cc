#include "hfs/mac_magic.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void skip_blanks(const std::string& text, size_t& at) {
  while (at < text.size() && blank(text[at])) at++;
}

std::string next_word(const std::string& text, size_t& at) {
  skip_blanks(text, at);
  size_t start = at;
  while (at < text.size() && !blank(text[at])) {
    if (text[at] == '\\' && at + 1 < text.size()) at++;  // an escaped blank stays in the word
    at++;
  }
  return text.substr(start, at - start);
}

bool parse_number(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  bool negative = begin[0] == '-';
  const char* digits = negative ? begin + 1 : begin;
  if (*digits < '0' || *digits > '9') return false;
  unsigned long long value = std::strtoull(digits, &end, 0);
  if (errno != 0 || *end != '\0' || value > uint64_t(INT64_MAX)) return false;
  out = negative ? -int64_t(value) : int64_t(value);
  return true;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escapes of the file command's string tests.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    c = text[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case 'x': {
        int value = 0, digits = 0;
        while (digits < 2 && i + 1 < text.size() && hex(text[i + 1]) >= 0) value = value * 16 + hex(text[++i]), digits++;
        out += digits > 0 ? char(value) : 'x';
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int value = c - '0', digits = 1;
          while (digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
            value = value * 8 + (text[++i] - '0');
            digits++;
          }
          out += char(value & 0xFF);
        } else {
          out += c;
        }
    }
  }
  return out;
}

struct type_name {
  const char* name;
  magic_test::kind_t kind;
  uint8_t width;
  int order;  // 0 host, 1 big, 2 little
};

constexpr type_name kTypes[] = {
    {"byte", magic_test::number, 1, 0},     {"short", magic_test::number, 2, 0},
    {"long", magic_test::number, 4, 0},     {"date", magic_test::number, 4, 0},
    {"beshort", magic_test::number, 2, 1},  {"belong", magic_test::number, 4, 1},
    {"bedate", magic_test::number, 4, 1},   {"leshort", magic_test::number, 2, 2},
    {"lelong", magic_test::number, 4, 2},   {"ledate", magic_test::number, 4, 2},
    {"string", magic_test::string, 0, 0},
};

int64_t sign_extend(uint64_t value, unsigned width) {
  unsigned bits = width * 8;
  uint64_t sign = uint64_t(1) << (bits - 1);
  value &= (bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1);
  return int64_t((value ^ sign) - sign);
}

bool test_holds(const magic_test& test, const uint8_t* data, size_t size) {
  if (test.offset >= size) return false;
  const uint8_t* p = data + test.offset;
  size_t left = size - size_t(test.offset);
  if (test.kind == magic_test::string) {
    size_t n = test.text.size();
    if (test.op == 'x') return true;
    if (n > left) return false;
    int order = std::memcmp(p, test.text.data(), n);
    switch (test.op) {
      case '<': return order < 0;
      case '>': return order > 0;
      case '!': return order != 0;
      default: return order == 0;
    }
  }
  if (test.width > left) return false;
  uint64_t value = 0;
  for (unsigned i = 0; i < test.width; i++) {
    unsigned index = test.big_endian ? i : test.width - 1 - i;
    value = value << 8 | p[index];
  }
  value &= test.mask;
  int64_t have = sign_extend(value, test.width);
  int64_t want = sign_extend(uint64_t(test.value), test.width);
  uint64_t bits = uint64_t(test.value) & ((test.width == 8) ? ~uint64_t(0) : (uint64_t(1) << (test.width * 8)) - 1);
  switch (test.op) {
    case 'x': return true;
    case '<': return have < want;
    case '>': return have > want;
    case '&': return (value & bits) == bits;
    case '^': return (value & bits) != bits;
    case '!': return have != want;
    default: return have == want;
  }
}

}  // namespace

bool parse_magic_line(const std::string& line, magic_test& test) {
  test = magic_test{};
  size_t at = 0;
  skip_blanks(line, at);
  if (at == line.size() || line[at] == '#' || line[at] == '>' || line[at] == '(') return false;
  int64_t offset;
  if (!parse_number(next_word(line, at), offset) || offset < 0 || uint64_t(offset) >= kMagicReadMax) return false;
  test.offset = uint64_t(offset);
  std::string type = next_word(line, at);
  std::string mask;
  size_t amp = type.find('&');
  if (amp != std::string::npos) {
    mask = type.substr(amp + 1);
    type.resize(amp);
  }
  const type_name* found = nullptr;
  for (const type_name& t : kTypes) {
    if (type == t.name) found = &t;
  }
  if (found == nullptr) return false;
  test.kind = found->kind;
  test.width = found->width;
  test.big_endian = found->order == 1 || (found->order == 0 && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
  if (!mask.empty()) {
    int64_t value;
    if (test.kind == magic_test::string || !parse_number(mask, value)) return false;
    test.mask = uint64_t(value);
  }
  std::string value = next_word(line, at);
  if (value.empty()) return false;
  if (value == "x") {
    test.op = 'x';
  } else {
    if (std::strchr("=<>&^!", value[0]) != nullptr) {
      test.op = value[0];
      value.erase(0, 1);
      if (value.empty()) value = next_word(line, at);
    }
    if (test.kind == magic_test::string) {
      if (test.op == '&' || test.op == '^') return false;
      test.text = unescape(value);
      if (test.text.empty()) return false;
    } else if (!parse_number(value, test.value)) {
      return false;
    }
  }
  skip_blanks(line, at);
  test.message = line.substr(at);
  while (!test.message.empty() && blank(test.message.back())) test.message.pop_back();
  return true;
}

void magic_table::add(const magic_test& test) {
  tests_.push_back(test);
  size_t end = size_t(test.offset) + (test.kind == magic_test::string ? test.text.size() : test.width);
  if (end > kMagicReadMax) end = kMagicReadMax;
  if (end > needed_) needed_ = end;
}

std::optional<std::string> magic_table::match(const uint8_t* data, size_t size) const {
  for (const magic_test& test : tests_) {
    if (test_holds(test, data, size)) return test.message;
  }
  return std::nullopt;
}

bool magic_codes(const std::string& text, char (&creator)[4], char (&type)[4]) {
  size_t at = 0;
  std::string first = next_word(text, at);
  std::string second = next_word(text, at);
  if (first.size() != 4 || second.size() != 4) return false;
  std::memcpy(creator, first.data(), 4);
  std::memcpy(type, second.data(), 4);
  return true;
}
