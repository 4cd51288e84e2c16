// Pattern lists (exclude, hide, hidden attribute) and sort-weight rules.
#pragma once

#include <cstdint>
#include <string>

#include "diag/fault.h"

enum pattern_list_id : int {
  LIST_EXCLUDE = 0,
  LIST_HIDE_ISO = 1,
  LIST_HIDE_JOLIET = 2,
  LIST_HIDDEN_ATTRIBUTE = 3,
  LIST_HIDE_HFS = 4,
};

/// Adds a pattern at the head of a list; 1 on success, 0 otherwise.
int pattern_add(const char* pattern, int list);
/// Reads one pattern per line from a file; the fault when it cannot be
/// opened or read.
maybe_fault read_pattern_file(const char* path, int list);
/// 1 when any pattern of the list matches text (fnmatch, FNM_PATHNAME).
int pattern_matches(const char* text, int list);
/// 1 when the list has at least one pattern.
int pattern_list_used(int list);
void pattern_list_clear(int list);

/// Reads "pattern weight" lines; the fault when unreadable or malformed.
maybe_fault read_sort_file(const char* path);
/// Splits one sort-file line at its last blank, or without one at its last
/// tab: the pattern is what comes before (up to a zero byte), the weight what
/// follows, read as atoi would but held to 32 bits. False, with nothing set,
/// for a line that has neither, which read_sort_file rejects.
bool split_sort_line(const std::string& line, std::string* pattern, int32_t* weight);
int sort_rule_add(const char* pattern, int32_t weight);
/// Weight of the newest matching rule for a whole source path, else current.
int32_t sort_weight_for(const char* path, int32_t current);
void sort_rules_clear();
