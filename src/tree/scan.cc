#include "tree/scan.h"

#include <dirent.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "run/source_fs.h"
#include "diag/diag.h"
#include "driver/settings.h"
#include "names/isoname.h"
#include "rock/rock.h"
#include "tree/hash.h"
#include "tree/match.h"
#include "tree/relocate.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/date.h"

namespace {

bool is_dot_name(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

bool is_backup_name(const char* name) {
  size_t n = std::strlen(name);
  if (std::strchr(name, '~') != nullptr || std::strchr(name, '#') != nullptr) return true;
  return n >= 4 && std::strcmp(name + n - 4, ".bak") == 0;
}

// Target of a symbolic link, whole (empty when it cannot be read).
std::string read_link_target(const char* path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = run_fs().readlink(source_fs::kCurrentDir, path, target.data(), target.size());
    if (n < 0) return std::string();
    if (size_t(n) < target.size()) {
      target.resize(size_t(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The translation-table line of an entry, by the lstat type.
std::string table_line(const char* name, const char* whole_path, const struct stat& stat_status,
                       const struct stat& lstat_status) {
  char numbers[64];
  switch (lstat_status.st_mode & S_IFMT) {
    case S_IFBLK:
    case S_IFCHR:
      std::snprintf(numbers, sizeof numbers, "\t%lu %lu\n", (unsigned long)major(stat_status.st_rdev),
                    (unsigned long)minor(stat_status.st_rdev));
      return std::string(S_ISBLK(lstat_status.st_mode) ? "B" : "C") + "\t" + name + numbers;
    case S_IFIFO:
      return std::string("P\t") + name + "\n";
    case S_IFDIR:
      return std::string("D\t") + name + "\n";
    case S_IFLNK:
      return std::string("L\t") + name + "\t" + read_link_target(whole_path) + "\n";
    case S_IFSOCK:
      return std::string("S\t") + name + "\n";
    default:
      return std::string("F\t") + name + "\n";
  }
}

}  // namespace

void adjust_status(struct stat* status) {
  if (settings.force_uid) status->st_uid = settings.uid_value;
  if (settings.force_gid) status->st_gid = settings.gid_value;
  bool selected;
  if (S_ISREG(status->st_mode)) {
    selected = settings.force_file_mode;
  } else if (S_ISDIR(status->st_mode)) {
    selected = settings.force_dir_mode;
  } else {
    selected = settings.force_file_mode || settings.force_dir_mode;
  }
  if (!selected) return;
  if (S_ISREG(status->st_mode) && settings.file_mode_value != 0) {
    status->st_mode = S_IFREG | settings.file_mode_value;
    return;
  }
  if (S_ISDIR(status->st_mode) && settings.dir_mode_value != 0) {
    status->st_mode = S_IFDIR | settings.dir_mode_value;
    return;
  }
  status->st_mode |= 0444 | 0111;
  status->st_mode &= ~mode_t(0222 | 07000);
}

int stat_adjusted(const char* path, struct stat* status) {
  int result = run_fs().stat(source_fs::kCurrentDir, path, status);
  if (result == 0 && settings.rationalize) adjust_status(status);
  return result;
}

int lstat_adjusted(const char* path, struct stat* status) {
  int result = run_fs().lstat(source_fs::kCurrentDir, path, status);
  if (result == 0 && settings.rationalize) adjust_status(status);
  return result;
}

int scan_directory(image_dir* dir, const char* path, image_entry* dir_entry) {
  if (settings.verbosity > 1) diag_printf("Scanning %s\n", path);
  source_fs& fs = run_fs();
  DIR* handle = fs.open_dir(source_fs::kCurrentDir, path);
  struct dirent* item = nullptr;
  if (handle != nullptr) {
    errno = 0;
    item = fs.read_dir(handle);
  }
  if (item == nullptr) {
    int saved = errno;
    warn_errno("Unable to open directory %s\n", path);
    if (handle != nullptr) fs.close_dir(handle);
    if (saved == ENOTDIR) {
      dir_entry->iso_record[dr::kFlags] &= uint8_t(~dr::kFlagDirectory);
      return 0;
    }
    return 1;
  }
  if (dir_entry->entry_flags & EF_HIDE_ISO) dir->tree_flags |= DF_HIDE_ISO;
  if (dir_entry->entry_flags & EF_HIDE_JOLIET) dir->tree_flags |= DF_HIDE_JOLIET;
  dir->default_weight = dir_entry->sort_weight;

  size_t path_length = std::strlen(path);
  bool ends_in_slash = path_length > 0 && path[path_length - 1] == '/';
  std::string whole;
  for (; item != nullptr; item = fs.read_dir(handle)) {
    const char* name = item->d_name;
    if (!settings.include_backups && is_backup_name(name)) {
      if (settings.verbosity > 0) diag_printf("Ignoring file %s\n", name);
      continue;
    }
    if (path_length + std::strlen(name) + 2 > size_t(kSourcePathBuffer)) {
      fatal_code(-1, "Overflow of stat buffer\n");
    }
    whole.assign(path, path_length);
    if (!ends_in_slash) whole += '/';
    whole += name;
    if (pattern_matches(name, LIST_EXCLUDE) || pattern_matches(whole.c_str(), LIST_EXCLUDE)) {
      if (settings.verbosity > 1) diag_printf("Excluded by match: %s\n", whole.c_str());
      continue;
    }
    if (settings.translation_table && settings.table_name == name) {
      if (settings.verbosity > 1) diag_printf("Excluded: %s\n", whole.c_str());
      continue;
    }
    if (std::strcmp(name, ".") == 0 && (dir->tree_flags & DF_HAS_DOT)) continue;
    if (std::strcmp(name, "..") == 0 && (dir->tree_flags & DF_HAS_DOTDOT)) continue;
    insert_entry(dir, whole.c_str(), name, 0);
  }
  fs.close_dir(handle);
  return 1;
}

int insert_entry(image_dir* dir, const char* whole_path, const char* short_name, int associated_type) {
  struct stat st {
  }, lst{};
  int stat_result = stat_adjusted(whole_path, &st);
  int lstat_result = lstat_adjusted(whole_path, &lst);
  if (stat_result == -1 && lstat_result == -1) {
    warn_errno("Non-existant or inaccessible: %s\n", whole_path);
    return 0;
  }
  bool dot_name = is_dot_name(short_name);
  if (dir == image_root && std::strcmp(short_name, ".") == 0) root_source_status = st;
  if (dir == image_root && std::strcmp(short_name, "..") == 0) st = lst = root_source_status;

  bool scan_contents = true;
  if (lstat_result == 0 && S_ISLNK(lst.st_mode)) {
    if (stat_result != 0 || !settings.follow_links) {
      if (settings.rock_ridge) {
        // The link is kept as a link: its data side is an empty regular file
        // with no identity (a dangling link takes the link's own status).
        if (stat_result != 0) st = lst;
        stat_result = 0;
        st.st_mode = S_IFREG | (st.st_mode & 07777);
        st.st_size = 0;
        st.st_ino = ino_t(NO_INODE);
        st.st_dev = dev_t(NO_DEVICE);
      } else if (!settings.follow_links) {
        warn_code(-1, "Symlink %s ignored - continuing.\n", whole_path);
        return 0;
      } else {
        warn_errno("Unable to stat file %s - ignoring and continuing.\n", whole_path);
        return 0;
      }
    }
    if (settings.follow_links) {
      if (S_ISDIR(st.st_mode) && !dot_name && dir_hash_find(st.st_dev, st.st_ino)) {
        if (!settings.rock_ridge) {
          diag_printf("Already cached directory seen (%s)\n", whole_path);
          return 0;
        }
        lst = st;
        scan_contents = false;
      } else if (S_ISDIR(st.st_mode)) {
        lst = st;
        dir_hash_add(st.st_dev, st.st_ino);
      } else {
        lst = st;
      }
    }
  }
  if (settings.follow_links && S_ISDIR(st.st_mode) && !dot_name) dir_hash_add(st.st_dev, st.st_ino);

  // A dangling link kept under -f -R has no file behind it to read.
  bool has_source = uint64_t(st.st_ino) != NO_INODE;
  if (S_ISREG(lst.st_mode) && has_source) {
    if (run_fs().access(source_fs::kCurrentDir, whole_path, R_OK) != 0) {
      warn_errno("File %s is not readable - ignoring\n", whole_path);
      return 0;
    }
    if (st.st_size > 2147483646) {
      errno = EFBIG;
      warn_errno("File %s is too large - ignoring\n", whole_path);
      return 0;
    }
  }

  if (!settings.follow_links && S_ISDIR(lst.st_mode) && !dot_name) {
    if (dir_hash_find(st.st_dev, st.st_ino)) {
      warn_code(-1, "Warning: Directory loop (%s dev: %lx ino: %lu).\n", whole_path, (unsigned long)st.st_dev,
                (unsigned long)st.st_ino);
    }
    dir_hash_add(st.st_dev, st.st_ino);
  }

  switch (lst.st_mode & S_IFMT) {
    case S_IFIFO:
    case S_IFCHR:
    case S_IFDIR:
    case S_IFBLK:
    case S_IFREG:
    case S_IFLNK:
    case S_IFSOCK:
      break;
    default:
      diag_printf("Unknown file type (%s) %s - ignoring and continuing.\n", file_type_name(lst.st_mode),
                  whole_path);
      return 0;
  }
  if (stat_result != 0) {
    warn_errno("Unable to stat file %s - ignoring and continuing.\n", whole_path);
    return 0;
  }

  // A directory already in the image under this name takes the contents.
  if (S_ISDIR(st.st_mode) && !dot_name) {
    image_entry* existing = find_entry_by_name(dir, short_name);
    if (existing != nullptr) {
      image_dir* parent = dir;
      if (existing->entry_flags & EF_RELOCATED) {
        parent = relocation_dir;
        existing = relocation_dir != nullptr ? find_entry_by_name(relocation_dir, short_name) : nullptr;
      }
      if (existing != nullptr && parent != nullptr) {
        image_dir* child = find_or_make_dir(parent, whole_path, existing, true);
        if (scan_contents) scan_directory(child, whole_path, existing);
      }
      return 0;
    }
  }

  auto* entry = new image_entry;
  entry->source_name = short_name;
  push_entry(dir, entry);
  entry->whole_name = whole_path;

  if (dir->tree_flags & DF_HIDE_ISO) {
    entry->entry_flags |= EF_HIDE_ISO;
  } else if (!dot_name) {
    if (pattern_matches(short_name, LIST_HIDE_ISO) || pattern_matches(whole_path, LIST_HIDE_ISO)) {
      entry->entry_flags |= EF_HIDE_ISO;
      if (settings.verbosity > 1) diag_printf("Hidden from ISO9660 tree: %s\n", whole_path);
    }
    if (pattern_matches(short_name, LIST_HIDDEN_ATTRIBUTE) ||
        pattern_matches(whole_path, LIST_HIDDEN_ATTRIBUTE)) {
      entry->entry_flags |= EF_HIDDEN_ATTRIBUTE;
      if (settings.verbosity > 1) diag_printf("Hidden ISO9660 attribute: %s\n", whole_path);
    }
  }
  if (dir != relocation_dir && (dir->tree_flags & DF_HIDE_JOLIET)) {
    entry->entry_flags |= EF_HIDE_JOLIET;
  } else if (!dot_name) {
    if (pattern_matches(short_name, LIST_HIDE_JOLIET) || pattern_matches(whole_path, LIST_HIDE_JOLIET)) {
      entry->entry_flags |= EF_HIDE_JOLIET;
      if (settings.verbosity > 1) diag_printf("Hidden from Joliet tree: %s\n", whole_path);
    }
  }

  entry->sort_weight = dir->default_weight;
  if (settings.sort_weights && !dot_name)
    entry->sort_weight = sort_weight_for(whole_path, entry->sort_weight);

  entry->containing_dir = dir;
  entry->iso_record[dr::kFlags] = (entry->entry_flags & EF_HIDDEN_ATTRIBUTE) ? dr::kFlagExistence : 0;
  format_date7(entry->iso_record + dr::kDate, st.st_mtime);

  if (std::strcmp(short_name, ".") == 0) dir->tree_flags |= DF_HAS_DOT;
  if (std::strcmp(short_name, "..") == 0) dir->tree_flags |= DF_HAS_DOTDOT;

  int requests = 0;
  if (dir->parent == relocation_dir && relocation_dir != nullptr && dir != relocation_dir &&
      std::strcmp(short_name, "..") == 0) {
    entry->inode_number = NO_INODE;
    entry->device_number = NO_DEVICE;
    requests |= RR_REQ_PL;
  } else if (associated_type != 0) {
    entry->inode_number = NO_INODE;
    entry->device_number = NO_DEVICE;
  } else {
    entry->inode_number = uint64_t(st.st_ino);
    entry->device_number = uint64_t(st.st_dev);
  }

  set_volume_sequence(entry);
  map_iso_name(short_name, entry, S_ISDIR(st.st_mode));

  if (S_ISDIR(st.st_mode)) {
    entry->iso_record[dr::kFlags] |= dr::kFlagDirectory;
  } else {
    bool no_data = S_ISCHR(lst.st_mode) || S_ISBLK(lst.st_mode) || S_ISFIFO(lst.st_mode) ||
                   S_ISSOCK(lst.st_mode) || S_ISLNK(lst.st_mode);
    entry->data_size = no_data ? 0 : uint32_t(st.st_size);
    put_both32(entry->iso_record + dr::kDataLength, entry->data_size);
  }

  bool relocated = false;
  if (S_ISDIR(st.st_mode) && !dot_name && int(dir->depth) > settings.relocation_depth) {
    relocate_directory(dir, entry, whole_path, short_name, &st, &lst, scan_contents);
    requests = RR_REQ_CL;
    relocated = true;
  }

  if (settings.translation_table && !dot_name) {
    entry->table_text = table_line(short_name, whole_path, st, lst);
  }

  if (S_ISDIR(st.st_mode) && !dot_name && !relocated) {
    image_dir* child = find_or_make_dir(dir, whole_path, entry, true);
    if (scan_contents && scan_directory(child, whole_path, entry) == 0) {
      lst.st_mode = (lst.st_mode & ~mode_t(S_IFMT)) | S_IFREG;
      if (child->entries == nullptr) remove_empty_dir(dir, child);
    }
  }

  if (settings.rock_ridge && dir == image_root && std::strcmp(short_name, ".") == 0) {
    requests |= RR_REQ_SP | RR_REQ_CE;
  }
  if (settings.rock_ridge && associated_type == 0) {
    generate_rr_area(whole_path, short_name, entry, &st, &lst, requests);
  }
  return 1;
}
