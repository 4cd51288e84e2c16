// Fuzz target: pattern list files and sort files. The first byte chooses the
// pattern list; the rest is read both as a pattern file and, when the sort
// file reader would accept every line of it, as a sort file. The lists are
// emptied after each input.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diag/fuzz_input_file.h"
#include "diag/line_reader.h"
#include "tree/match.h"

namespace {

fuzz_input_file g_input;

void set_up() { g_input.create("match", "input.list"); }

// Whether read_sort_file takes every line (a malformed one is its fault).
// Lines are cut as getline cuts them; the reader gives the last a line feed.
bool sort_file_accepted(const std::string& content) {
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    end = end == std::string::npos ? content.size() : end + 1;
    std::string line = content.substr(start, end - start);
    if (line.back() != '\n') line += '\n';
    std::string pattern;
    int32_t weight;
    if (!split_sort_line(line, &pattern, &weight)) return false;
    start = end;
  }
  return true;
}

// Texts to match: fixed paths and the start of the input's first line.
// Patterns with many "*" can take fnmatch exponential time on long texts, so
// inputs with more than a few are only read, not matched.
void match_texts(const std::string& content, int list) {
  if (std::count(content.begin(), content.end(), '*') > 6) return;
  const std::string first = content.substr(0, std::min(content.find('\n'), size_t(24)));
  const char* const texts[] = {"", "a.o", "/data/intro.mpg", "dir/sub/file.txt", ".hidden", first.c_str()};
  for (const char* text : texts) {
    pattern_matches(text, list);
    sort_weight_for(text, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (set_up(), true);
  (void)ready;
  if (size < 1) return 0;
  const int list = data[0] % 5;
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  g_input.write(content.data(), content.size());
  // Shorter than the line bound, the file is read whole.
  bool bounded = content.size() < kMaxInputLine;
  if (read_pattern_file(g_input.file().c_str(), list) && bounded) __builtin_trap();
  if (!content.empty() && pattern_list_used(list) == 0) __builtin_trap();  // a line makes a pattern
  bool sorted = !read_sort_file(g_input.file().c_str());
  if (bounded && sorted != sort_file_accepted(content)) __builtin_trap();
  match_texts(content, list);
  pattern_list_clear(list);
  sort_rules_clear();
  return 0;
}
