/*
 * Turns path specifications of the form "graft=source" into a target directory in the image, a
 * source path and an optional short name, and then grafts the source there. find_graft_separator
 * finds the unescaped "=" and unescape_pathspec resolves escapes on both halves. resolve_pathspec
 * strips leading "./" and "/", walks the rest component by component through
 * find_or_make_graft_dir, and keeps a last component without a slash as the short name.
 * graft_source then scans a directory source into the target or inserts any other source as one
 * entry named by that short name. image_root must exist before resolve_pathspec; first_source_path
 * needs no tree.
 */
#include "tree/graft.h"

#include <cstring>
#include <memory>

#include "diag/diag.h"
#include "settings/settings.h"
#include "tree/scan.h"
#include "tree/scan_ahead.h"
#include "tree/tree.h"

image_entry* graft_root_template() {
  // The template is per run, so it is reset along with the rest of run state.
  static run_local<image_entry> root_template;
  return &root_template;
}

long find_graft_separator(const char* pathspec) {
  // Starting at index 1 means a leading "=" is never a separator: "=abc" has none.
  for (long i = 1; pathspec[i] != 0; i++) {
    if (pathspec[i] == '=' && pathspec[i - 1] != '\\') return i;
  }
  return -1;
}

std::string unescape_pathspec(const std::string& text) {
  if (settings.debug) diag_printf("FROM: '%s'\n", text.c_str());
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\\') {
      out += text[i];
    } else if (i + 1 == text.size()) {
      break;  // a trailing lone backslash is dropped
    } else if (text[i + 1] == '\\' || text[i + 1] == '=') {
      out += text[++i];
    } else {
      out += text[i];
      out += text[++i];
    }
  }
  if (settings.debug) diag_printf("ESC:  '%s'\n", out.c_str());
  return out;
}

std::string first_source_path(const char* pathspec) {
  // Without graft points, a specification is a plain path and is not unescaped.
  if (!settings.graft_points) return pathspec;
  long separator = find_graft_separator(pathspec);
  if (separator < 0) return unescape_pathspec(pathspec);
  return unescape_pathspec(pathspec + separator + 1);
}

resolved_pathspec resolve_pathspec(const char* pathspec) {
  resolved_pathspec result;
  // Without a graft part, the source goes straight into the root.
  result.target = image_root;
  long separator = settings.graft_points ? find_graft_separator(pathspec) : -1;
  if (separator < 0) {
    result.source_path = settings.graft_points ? unescape_pathspec(pathspec) : std::string(pathspec);
    return result;
  }
  std::string graft = unescape_pathspec(std::string(pathspec, size_t(separator)));
  // Any run of leading "./" and "/" is stripped, so "/docs", "./docs/" and "docs" resolve to the
  // same directory.
  for (;;) {
    if (graft.compare(0, 2, "./") == 0) {
      graft.erase(0, 2);
    } else if (!graft.empty() && graft[0] == '/') {
      graft.erase(0, 1);
    } else {
      break;
    }
  }
  result.source_path = unescape_pathspec(pathspec + separator + 1);
  struct stat status;
  // follow_links decides whether a symbolic link counts as the directory it points to.
  int got = settings.follow_links ? stat_adjusted(result.source_path.c_str(), &status)
                                  : lstat_adjusted(result.source_path.c_str(), &status);
  // An empty graft point grafts onto the root: there is no last byte to test.
  if (got == 0 && S_ISDIR(status.st_mode) && !graft.empty() && graft.back() != '/') graft += '/';
  if (settings.debug) diag_printf("GRAFT:'%s'\n", graft.c_str());

  std::shared_ptr<const std::string> shared_graft;
  size_t position = 0;
  // Empty components, "./" and doubled slashes are skipped; only real names create directories.
  while (position < graft.size()) {
    if (graft.compare(position, 2, "./") == 0) {
      position += 2;
      continue;
    }
    if (graft[position] == '/') {
      position++;
      continue;
    }
    if (graft.compare(position, 3, "../") == 0) {
      // "../" climbs one level but never above the root.
      if (result.target != image_root) result.target = result.target->parent;
      position += 3;
      continue;
    }
    size_t slash = graft.find('/', position);
    // The last component with no slash after it names the grafted entry itself, not a directory.
    if (slash == std::string::npos) {
      result.short_name = graft.substr(position);
      result.has_short_name = true;
      // A file named "." or ".." would take the place of a directory's own
      // records (the root's "." a regular file, a lost file in its "..").
      if (result.short_name == "." || result.short_name == "..") {
        result.failed = fault_text("Graft point '%s' ends in '%s': a file cannot take that name\n", graft.c_str(),
                                   result.short_name.c_str());
        return result;
      }
      break;
    }
    if (settings.debug) {
      std::string component = graft.substr(position, slash - position);
      diag_printf("GRAFT Point:'%s' in '%s : %s' (%s)\n", component.c_str(),
                  whole_name_of(*result.target).c_str(), result.target->dir_name.c_str(), graft.c_str());
    }
    // The directories made here keep the graft text once, each as a prefix.
    if (!shared_graft) shared_graft = std::make_shared<const std::string>(graft);
    // slash ends the prefix of the graft text that names this directory; the next component starts
    // after it.
    result.target = find_or_make_graft_dir(result.target, shared_graft, slash);
    position = slash + 1;
  }
  return result;
}

int graft_source(image_dir* target, const std::string& source, const resolved_pathspec& spec,
                 const struct stat& status) {
  // A directory source is scanned into target, and its result is the scan's result.
  if (S_ISDIR(status.st_mode)) {
    if (settings.debug) {
      diag_printf("graft_dir: '%s : %s', node: '%s', (scan)\n", whole_name_of(*target).c_str(),
                  target->dir_name.c_str(), source.c_str());
    }
    image_entry* root_template = graft_root_template();
    scan_ahead ahead;  // reads the metadata of the directories below ahead of the scan
    int result = scan_directory(target, source.c_str(), root_template);
    if (settings.debug) diag_printf("scan done\n");
    return result;
  }
  std::string name = spec.short_name;
  // Without a short name, the entry takes the last path component of the source: "/a/b.txt" gives
  // "b.txt".
  if (!spec.has_short_name) {
    size_t slash = source.rfind('/');
    name = slash == std::string::npos ? source : source.substr(slash + 1);
  }
  if (settings.debug) {
    diag_printf("graft_dir: '%s : %s', node: '%s', short_name: '%s'\n", whole_name_of(*target).c_str(),
                target->dir_name.c_str(), source.c_str(), name.c_str());
  }
  insert_entry(target, source.c_str(), name.c_str(), 0);
  // A single inserted entry always counts as success.
  return 1;
}
