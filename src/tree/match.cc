#include "tree/match.h"

#include <fnmatch.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "diag/diag.h"
#include "diag/line_reader.h"
#include "run/run_local.h"

namespace {

// One pattern (and, for the sort rules, its weight), newest at the head.
struct rule {
  rule* next;
  char* pattern;
  int32_t weight;
};

constexpr int kListCount = 5;
run_local<std::array<rule*, kListCount>> g_lists;
run_local<rule*> g_sort_rules;

const char* const kListNames[kListCount] = {
    "excluded", "excluded ISO-9660", "excluded Joliet", "hidden attribute ISO-9660", "excluded HFS",
};

// Negative numbers are as invalid as those above 4.
bool valid_list(int list) { return list >= 0 && list < kListCount; }

const char* list_name(int list) { return valid_list(list) ? kListNames[list] : "unknown"; }

// A copy of the pattern at the head of *head; null (errno set) without memory.
rule* push_rule(rule** head, const char* pattern, int32_t weight) {
  char* copy = strdup(pattern);
  rule* node = copy != nullptr ? new (std::nothrow) rule{*head, copy, weight} : nullptr;
  if (node == nullptr) {
    std::free(copy);
    errno = ENOMEM;
    return nullptr;
  }
  *head = node;
  return node;
}

void free_rules(rule** head) {
  while (*head != nullptr) {
    rule* node = *head;
    *head = node->next;
    std::free(node->pattern);
    delete node;
  }
}

// Any fnmatch result but "no match" counts, as an invalid pattern would
// otherwise silently let every file through.
bool matches(const char* pattern, const char* text) {
  return fnmatch(pattern, text, FNM_PATHNAME) != FNM_NOMATCH;
}

// Reads whole lines (up to the bound of outside input), so a long line is
// one line: a fixed buffer would cut it into pieces that each became a rule
// of its own. Calls take(line, length) for each; stops when it returns
// false; a fault that take sets in *failed ends the reading. A read error (a
// directory opens but cannot be read) or a line beyond the bound is the
// fault with `unreadable`.
template <typename Take>
maybe_fault for_each_line(std::FILE* file, const char* path, const char* unreadable, Take take) {
  std::string line;
  unsigned long number = 0;
  line_status status;
  while ((status = read_bounded_line(file, line)) == line_status::line) {
    number++;
    maybe_fault failed;
    if (!take(line.data(), line.size(), &failed) || failed) return failed;
  }
  if (status != line_status::end) return unreadable_line_fault(status, path, number + 1, unreadable);
  return {};
}

// The weight as atoi reads it (blanks, sign, digits), held to the range of
// a 32-bit number instead of atoi's undefined overflow.
int32_t parse_weight(const char* text) {
  long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

int pattern_add(const char* pattern, int list) {
  if (!valid_list(list)) return 0;
  if (push_rule(&g_lists[list], pattern, 0) == nullptr) {
    warn_errno("Can't allocate memory for %s filename\n", kListNames[list]);
    return 0;
  }
  return 1;
}

maybe_fault read_pattern_file(const char* path, int list) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return errno_fault("Can't open %s file list %s\n", list_name(list), path);
  std::string unreadable = std::string("Can't open ") + list_name(list) + " file list %s\n";
  // Lines are patterns as they stand: blanks and a carriage return stay.
  maybe_fault failed = for_each_line(file, path, unreadable.c_str(), [list](char* line, size_t length, maybe_fault*) {
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    return pattern_add(line, list) != 0;
  });
  std::fclose(file);
  return failed;
}

int pattern_matches(const char* text, int list) {
  if (!valid_list(list)) return 0;
  for (const rule* node = g_lists[list]; node != nullptr; node = node->next) {
    if (matches(node->pattern, text)) return 1;
  }
  return 0;
}

int pattern_list_used(int list) { return valid_list(list) && g_lists[list] != nullptr ? 1 : 0; }

void pattern_list_clear(int list) {
  if (valid_list(list)) free_rules(&g_lists[list]);
}

maybe_fault read_sort_file(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return errno_fault("Can't open sort file list %s\n", path);
  maybe_fault failed = for_each_line(file, path, "Can't open sort file list %s\n", [](char* line, size_t length,
                                                                                        maybe_fault* bad_line) {
    // The line feed stays: the weight reading stops at it, and the message
    // below relies on it. A last line without one gets one, so that message
    // still ends its line.
    std::string text(line, length);
    if (text.empty() || text.back() != '\n') text += '\n';
    std::string pattern;
    int32_t weight;
    if (!split_sort_line(text, &pattern, &weight)) {
      *bad_line = fault_text("Incorrect sort file format\n\t%s", text.c_str());
      return false;
    }
    return sort_rule_add(pattern.c_str(), weight) != 0;
  });
  std::fclose(file);
  return failed;
}

bool split_sort_line(const std::string& line, std::string* pattern, int32_t* weight) {
  size_t split = line.rfind(' ');
  if (split == std::string::npos) split = line.rfind('\t');
  if (split == std::string::npos) return false;
  // A zero byte in the line ends the pattern, as it ends the text it is kept as.
  pattern->assign(line.c_str(), std::min(split, std::strlen(line.c_str())));
  *weight = parse_weight(line.c_str() + split + 1);
  return true;
}

int sort_rule_add(const char* pattern, int32_t weight) {
  // The most negative weight is kept free for the file ordering's own use.
  if (weight == INT32_MIN) weight = INT32_MIN + 1;
  if (push_rule(&g_sort_rules.get(), pattern, weight) == nullptr) {
    warn_errno("Can't allocate memory for sort filename\n");
    return 0;
  }
  return 1;
}

int32_t sort_weight_for(const char* path, int32_t current) {
  for (const rule* node = g_sort_rules; node != nullptr; node = node->next) {
    if (matches(node->pattern, path)) return node->weight;
  }
  return current;
}

void sort_rules_clear() { free_rules(&g_sort_rules.get()); }
