// Path specifications with graft points ("where/in/image=source/path").
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "diag/fault.h"

struct image_dir;
struct image_entry;

/// The entry the root directory of the image is made from (its record and
/// status); the driver fills it before the scan.
image_entry* graft_root_template();
/// Position of the graft separator: the first "=" that is neither the first
/// byte nor preceded by a backslash; -1 when there is none.
long find_graft_separator(const char* pathspec);
/// Resolves "\\" to "\" and "\=" to "="; a trailing lone backslash is dropped.
std::string unescape_pathspec(const std::string& text);
/// Source path of the first path specification, before the root exists.
std::string first_source_path(const char* pathspec);

struct resolved_pathspec {
  image_dir* target = nullptr;
  std::string source_path;
  std::string short_name;  // empty: none
  bool has_short_name = false;
  /// A graft point that cannot be (the rest is not to be used then).
  std::optional<fault> failed;
};
/// Target directory, source path and short name of one path specification.
resolved_pathspec resolve_pathspec(const char* pathspec);
/// Scans a directory source into target, or inserts anything else as one
/// entry. Returns 0 when a directory scan reported that it was no directory.
int graft_source(image_dir* target, const std::string& source, const resolved_pathspec& spec,
                 const struct stat& status);
