#include "tree/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "run/extension_points.h"
#include "run/source_fs.h"
#include "diag/diag.h"
#include "settings/settings.h"
#include "names/isoname.h"
#include "rock/rock.h"
#include "tree/hash.h"
#include "tree/match.h"
#include "tree/relocate.h"
#include "tree/scan_ahead.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"
#include "iso9660/date.h"
#include "udf_format/udf_entries.h"
#include "tree/multi_extent.h"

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

// Identities of the source directories being scanned, outermost first: a
// followed link to one of them is a loop whatever -cache-inodes says, and
// scanning it would never end.
struct scan_identity {
  dev_t device;
  ino_t inode;
};
std::vector<scan_identity>& scan_path() {
  static run_local<std::vector<scan_identity>> path;
  return path;
}

// Identity of the image file when it already exists while the scan runs.
run_local<bool> g_has_image_identity;
run_local<dev_t> g_image_device;
run_local<ino_t> g_image_inode;
// A weight hook gave an entry a weight of its own (DVD-Video order).
run_local<bool> g_hook_weights_met;

// A name a subsystem keeps for its own data in the source directories.
bool is_reserved_name(const image_dir& dir, const char* name) {
  for (const auto& reserved : run_hooks.scan.reserved_name) {
    if (reserved(dir, name)) return true;
  }
  return false;
}

bool on_scan_path(const struct stat& status) {
  for (const scan_identity& id : scan_path()) {
    if (id.device == status.st_dev && id.inode == status.st_ino) return true;
  }
  return false;
}

}  // namespace

void set_image_identity(dev_t device, ino_t inode) {
  g_has_image_identity = true;
  g_image_device = device;
  g_image_inode = inode;
}

bool sort_weights_in_use() { return settings.sort_weights || g_hook_weights_met; }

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

namespace {

int stat_adjusted_at(source_at where, struct stat* status, bool follow) {
  source_fs& fs = run_fs();
  int result = follow ? fs.stat(where.dir_fd, where.name, status) : fs.lstat(where.dir_fd, where.name, status);
  if (result == 0 && settings.rationalize) adjust_status(status);
  return result;
}

// Each directory being scanned holds one descriptor while its subdirectories
// are scanned. The soft limit on descriptors is raised once to what the
// system allows (at most 65536); directories deeper than the budget are read
// through whole paths instead.
run_local<long> g_held_descriptors;

long descriptor_budget() {
  static long budget = -1;
  if (budget >= 0) return budget;
  budget = 0;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return budget;
  rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? rlim_t(65536) : std::min<rlim_t>(limit.rlim_max, 65536);
  if (wanted > limit.rlim_cur) {
    rlim_t before = limit.rlim_cur;
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;
  }
  // Room is left for the output, list files and the files read later.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536) limit.rlim_cur = 65536;
  if (limit.rlim_cur > 512) budget = long(limit.rlim_cur) - 256;
  return budget;
}

}  // namespace

int scan_directory(image_dir* dir, const char* path, image_entry* dir_entry) {
  return scan_directory_at(dir, source_at{AT_FDCWD, path}, path, dir_entry);
}

int scan_directory_at(image_dir* dir, source_at where, const char* path, image_entry* dir_entry) {
  if (settings.verbosity > 1) diag_printf("Scanning %s\n", path);
  // The names are read first and the stream closed, so that only one plain
  // descriptor per level stays open while subdirectories are scanned.
  source_fs& fs = run_fs();
  int fd = fs.open(where.dir_fd, where.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Every name read, each ended by a zero byte: one buffer however many
  // names a directory holds.
  std::string names;
  std::vector<std::string> subdirectories;  // for the metadata read-ahead
  scan_ahead* ahead = &fs == &platform_source_fs() ? scan_ahead::current() : nullptr;
  if (fd >= 0) {
    DIR* handle = fs.open_dir(fd, ".");
    if (handle != nullptr) {
      errno = 0;
      for (struct dirent* item = fs.read_dir(handle); item != nullptr; item = fs.read_dir(handle)) {
        names.append(item->d_name);
        names.push_back('\0');
        if (ahead != nullptr && item->d_type == DT_DIR && !is_dot_name(item->d_name)) {
          subdirectories.emplace_back(item->d_name);
        }
      }
      int saved = errno;
      fs.close_dir(handle);
      errno = saved;
    }
  }
  if (names.empty()) {
    int saved = errno;
    warn_errno("Unable to open directory %s\n", path);
    if (fd >= 0) fs.close(fd);
    if (saved == ENOTDIR) {
      dir_entry->iso_record[dr::kFlags] &= uint8_t(~dr::kFlagDirectory);
      return 0;
    }
    return 1;
  }
  if (ahead != nullptr) ahead->add(fd, std::move(subdirectories));
  struct stat opened;
  bool tracked = fs.fstat(fd, &opened) == 0;
  if (tracked) scan_path().push_back(scan_identity{opened.st_dev, opened.st_ino});
  if (g_held_descriptors >= descriptor_budget()) {
    fs.close(fd);
    fd = -1;
  } else {
    g_held_descriptors++;
  }
  if (dir_entry->entry_flags & EF_HIDE_ISO) dir->tree_flags |= DF_HIDE_ISO;
  if (dir_entry->entry_flags & EF_HIDE_JOLIET) dir->tree_flags |= DF_HIDE_JOLIET;
  dir->default_weight = dir_entry->sort_weight;

  size_t path_length = std::strlen(path);
  bool ends_in_slash = path_length > 0 && path[path_length - 1] == '/';
  std::string whole;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    size_t name_length = std::strlen(name);
    at += name_length + 1;
    if (!settings.include_backups && is_backup_name(name)) {
      if (settings.verbosity > 0) diag_printf("Ignoring file %s\n", name);
      continue;
    }
    if (is_reserved_name(*dir, name)) continue;
    if (path_length + name_length + 2 > size_t(kSourcePathBuffer)) {
      fatal_code(-1, "Overflow of stat buffer\n");
    }
    whole.assign(path, path_length);
    if (!ends_in_slash) whole += '/';
    whole.append(name, name_length);
    if (pattern_matches(name, LIST_EXCLUDE) || pattern_matches(whole.c_str(), LIST_EXCLUDE)) {
      if (settings.verbosity > 1) diag_printf("Excluded by match: %s\n", whole.c_str());
      continue;
    }
    if (settings.translation_table && settings.table_name == name) {
      // A regular file of that name is an old table and is left out; anything
      // else (a directory above all) is the user's and cannot be dropped nor
      // stand beside the table of the same name.
      struct stat named;
      int got = settings.follow_links ? fs.stat(source_fs::kCurrentDir, whole.c_str(), &named)
                                      : fs.lstat(source_fs::kCurrentDir, whole.c_str(), &named);
      if (got == 0 && !S_ISREG(named.st_mode)) {
        fatal_code(-1, "%s has the name of the translation tables (-table-name %s)\n", whole.c_str(),
                   settings.table_name.c_str());
      }
      if (settings.verbosity > 1) diag_printf("Excluded: %s\n", whole.c_str());
      continue;
    }
    if (std::strcmp(name, ".") == 0 && (dir->tree_flags & DF_HAS_DOT)) continue;
    if (std::strcmp(name, "..") == 0 && (dir->tree_flags & DF_HAS_DOTDOT)) continue;
    source_at entry_at = fd >= 0 ? source_at{fd, name} : source_at{AT_FDCWD, whole.c_str()};
    insert_entry_at(dir, entry_at, whole.c_str(), name, 0);
  }
  if (fd >= 0) {
    fs.close(fd);
    g_held_descriptors--;
  }
  if (tracked) scan_path().pop_back();
  for (const auto& scanned : run_hooks.scan.directory_scanned) scanned(*dir);
  return 1;
}

int insert_entry(image_dir* dir, const char* whole_path, const char* short_name, int associated_type) {
  return insert_entry_at(dir, source_at{AT_FDCWD, whole_path}, whole_path, short_name, associated_type);
}

namespace {

// One source name on its way into the tree: where it is, what the two stat
// calls found, and what the steps of insert_entry_at decided so far.
struct scanned_name {
  image_dir* dir;
  source_at where;
  const char* whole_path;
  const char* short_name;
  int associated_type;
  bool dot_name;
  struct stat st {};   // followed
  struct stat lst {};  // the name's own
  int stat_result = 0;
  int lstat_result = 0;
  // False for a directory met again through a followed link (Rock Ridge
  // records it, empty).
  bool scan_contents = true;
  // The Rock Ridge requests of the entry.
  int requests = 0;
};

// Status: both stat calls, the root's dots, symbolic links. False when the
// name is skipped (reported).
bool read_status(scanned_name& n) {
  // What is not a link has the same status followed or not: one call does.
  n.lstat_result = stat_adjusted_at(n.where, &n.lst, false);
  if (n.lstat_result == 0 && !S_ISLNK(n.lst.st_mode)) {
    n.st = n.lst;
  } else {
    int lstat_errno = errno;
    n.stat_result = stat_adjusted_at(n.where, &n.st, true);
    if (n.lstat_result != 0) errno = lstat_errno;  // the messages below report the lstat failure
  }
  if (n.stat_result == -1 && n.lstat_result == -1) {
    warn_errno("Non-existant or inaccessible: %s\n", n.whole_path);
    return false;
  }
  if (n.dir == image_root && std::strcmp(n.short_name, ".") == 0) root_source_status = n.st;
  if (n.dir == image_root && std::strcmp(n.short_name, "..") == 0) n.st = n.lst = root_source_status;

  if (n.lstat_result == 0 && S_ISLNK(n.lst.st_mode)) {
    if (n.stat_result != 0 || !settings.follow_links) {
      if (settings.rock_ridge) {
        // The link is kept as a link: its data side is an empty regular file
        // with no identity (a dangling link takes the link's own status).
        if (n.stat_result != 0) n.st = n.lst;
        n.stat_result = 0;
        n.st.st_mode = S_IFREG | (n.st.st_mode & 07777);
        n.st.st_size = 0;
        n.st.st_ino = ino_t(NO_INODE);
        n.st.st_dev = dev_t(NO_DEVICE);
      } else if (!settings.follow_links) {
        warn_code(-1, "Symlink %s ignored - continuing.\n", n.whole_path);
        return false;
      } else {
        warn_errno("Unable to stat file %s - ignoring and continuing.\n", n.whole_path);
        return false;
      }
    }
    if (settings.follow_links) {
      if (S_ISDIR(n.st.st_mode) && !n.dot_name &&
          (dir_hash_find(n.st.st_dev, n.st.st_ino) || on_scan_path(n.st))) {
        if (!settings.rock_ridge) {
          diag_printf("Already cached directory seen (%s)\n", n.whole_path);
          return false;
        }
        n.lst = n.st;
        n.scan_contents = false;
      } else if (S_ISDIR(n.st.st_mode)) {
        n.lst = n.st;
        dir_hash_add(n.st.st_dev, n.st.st_ino);
      } else {
        n.lst = n.st;
      }
    }
  }
  if (settings.follow_links && S_ISDIR(n.st.st_mode) && !n.dot_name) dir_hash_add(n.st.st_dev, n.st.st_ino);
  return true;
}

// Filters: the image file itself, unreadable and too large files, directory
// loops, unknown types. False when the name is skipped (reported).
bool pass_filters(scanned_name& n) {
  const struct stat& st = n.st;
  const struct stat& lst = n.lst;
  if (g_has_image_identity && S_ISREG(st.st_mode) && st.st_dev == g_image_device && st.st_ino == g_image_inode &&
      n.stat_result == 0) {
    // Its bytes would be the image being written over it.
    warn_code(-1, "Warning: %s is the image file - ignoring\n", n.whole_path);
    return false;
  }

  // A dangling link kept under -f -R has no file behind it to read.
  bool has_source = uint64_t(st.st_ino) != NO_INODE;
  if (S_ISREG(lst.st_mode) && has_source) {
    if (run_fs().access(n.where.dir_fd, n.where.name, R_OK) != 0) {
      warn_errno("File %s is not readable - ignoring\n", n.whole_path);
      return false;
    }
    // Up to 4 GiB - 1 a file fits one extent at every level; beyond, it
    // takes several directory records, which only level 3 allows.
    if (uint64_t(st.st_size) > multi_extent::kOneRecordBytes && settings.iso_level < 3) {
      errno = EFBIG;
      warn_errno("File %s is too large - ignoring (-iso-level 3 would include it)\n", n.whole_path);
      return false;
    }
    if (settings.udf && uint64_t(st.st_size) > udf::kMaxFileBytes) {
      errno = EFBIG;
      warn_errno("File %s is too large for UDF - ignoring\n", n.whole_path);
      return false;
    }
  }

  if (!settings.follow_links && S_ISDIR(lst.st_mode) && !n.dot_name) {
    if (dir_hash_find(st.st_dev, st.st_ino)) {
      warn_code(-1, "Warning: Directory loop (%s dev: %lx ino: %lu).\n", n.whole_path, (unsigned long)st.st_dev,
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
                  n.whole_path);
      return false;
  }
  if (n.stat_result != 0) {
    warn_errno("Unable to stat file %s - ignoring and continuing.\n", n.whole_path);
    return false;
  }
  return true;
}

// A directory already in the image under this name takes the contents:
// true when the name was merged so (no entry of its own).
bool merge_into_existing(const scanned_name& n) {
  if (!S_ISDIR(n.st.st_mode) || n.dot_name) return false;
  image_entry* existing = find_entry_by_name(n.dir, n.short_name);
  if (existing == nullptr) return false;
  image_dir* parent = n.dir;
  if (existing->entry_flags & EF_RELOCATED) {
    parent = relocation_dir;
    existing = relocation_dir != nullptr ? find_entry_by_name(relocation_dir, n.short_name) : nullptr;
  }
  if (existing != nullptr && parent != nullptr) {
    image_dir* child = find_or_make_dir(parent, n.whole_path, existing, true);
    if (n.scan_contents) scan_directory_at(child, n.where, n.whole_path, existing);
  }
  return true;
}

// The associated file a subsystem names for a regular file, inserted as an
// associated entry of the same name when it is a regular file with data;
// the entry made, or null.
image_entry* insert_associated_file(const scanned_name& n) {
  if (n.associated_type != 0 || !S_ISREG(n.lst.st_mode) || n.dot_name) return nullptr;
  for (const auto& find : run_hooks.scan.find_associated) {
    std::optional<associated_file> found = find(*n.dir, n.whole_path, n.short_name);
    if (!found || found->mac_type == 0) continue;
    struct stat followed, own;
    if (stat_adjusted(found->path.c_str(), &followed) != 0 || lstat_adjusted(found->path.c_str(), &own) != 0) continue;
    if (!S_ISREG(followed.st_mode) || followed.st_size <= 0) continue;
    image_entry* before = n.dir->entries;
    if (insert_entry(n.dir, found->path.c_str(), n.short_name, found->mac_type) == 0) continue;
    if (n.dir->entries != before) return n.dir->entries;
  }
  return nullptr;
}

// A new entry at the head of the directory's list.
image_entry* make_entry(const scanned_name& n) {
  auto* entry = new image_entry;
  entry->source_name = n.short_name;
  // "." and ".." become the directory's dot records once read: they join
  // no list and keep no path (the directory and its parent have theirs).
  if (n.dot_name) return entry;
  push_entry(n.dir, entry);
  entry->whole_name = n.whole_path;
  return entry;
}

// Hiding (ISO 9660, the hidden attribute, Joliet) and the sort weight.
void hide_and_weigh(const scanned_name& n, image_entry* entry) {
  image_dir* dir = n.dir;
  const char* whole_path = n.whole_path;
  const char* short_name = n.short_name;
  if (dir->tree_flags & DF_HIDE_ISO) {
    entry->entry_flags |= EF_HIDE_ISO;
  } else if (!n.dot_name) {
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
  } else if (!n.dot_name) {
    if (pattern_matches(short_name, LIST_HIDE_JOLIET) || pattern_matches(whole_path, LIST_HIDE_JOLIET)) {
      entry->entry_flags |= EF_HIDE_JOLIET;
      if (settings.verbosity > 1) diag_printf("Hidden from Joliet tree: %s\n", whole_path);
    }
  }

  entry->sort_weight = dir->default_weight;
  // A weight of a subsystem (DVD-Video order) switches the sorted placement
  // on, as -sort would.
  for (const auto& weight : run_hooks.scan.weight) entry->sort_weight = weight(*entry, *dir, entry->sort_weight);
  if (entry->sort_weight != dir->default_weight) g_hook_weights_met = true;
  if (sort_weights_in_use() && !n.dot_name) entry->sort_weight = sort_weight_for(whole_path, entry->sort_weight);
}

// The entry's record: flags, date, identity, name and size; the associated
// entry and the file or folder information of a subsystem.
void fill_record(scanned_name& n, image_entry* entry, image_entry* associated) {
  image_dir* dir = n.dir;
  const struct stat& st = n.st;
  const struct stat& lst = n.lst;
  entry->containing_dir = dir;
  entry->iso_record[dr::kFlags] = (entry->entry_flags & EF_HIDDEN_ATTRIBUTE) ? dr::kFlagExistence : 0;
  format_date7(entry->iso_record + dr::kDate, st.st_mtime);
  if (n.associated_type != 0) {
    entry->iso_record[dr::kFlags] |= dr::kFlagAssociated;
    entry->apple_type = uint32_t(n.associated_type);
    entry->entry_flags |= EF_HIDE_JOLIET;
  } else if (associated != nullptr) {
    entry->associated_entry = associated;
    entry->hfs_info = associated->hfs_info;
    entry->apple_type = associated->apple_type;
  }
  if (!n.dot_name) {
    for (const auto& attach : run_hooks.scan.file_info) attach(*entry, *dir, n.associated_type, lst);
  }

  if (dir->parent == relocation_dir && relocation_dir != nullptr && dir != relocation_dir &&
      std::strcmp(n.short_name, "..") == 0) {
    entry->inode_number = NO_INODE;
    entry->device_number = NO_DEVICE;
    n.requests |= RR_REQ_PL;
  } else if (n.associated_type != 0) {
    entry->inode_number = NO_INODE;
    entry->device_number = NO_DEVICE;
  } else {
    entry->inode_number = uint64_t(st.st_ino);
    entry->device_number = uint64_t(st.st_dev);
  }

  set_volume_sequence(entry);
  map_iso_name(n.short_name, entry, S_ISDIR(st.st_mode));

  if (S_ISDIR(st.st_mode)) {
    entry->iso_record[dr::kFlags] |= dr::kFlagDirectory;
    for (const auto& hook : run_hooks.scan.directory) hook(*entry);
  } else {
    bool no_data = S_ISCHR(lst.st_mode) || S_ISBLK(lst.st_mode) || S_ISFIFO(lst.st_mode) ||
                   S_ISSOCK(lst.st_mode) || S_ISLNK(lst.st_mode);
    entry->data_size = no_data ? 0 : uint64_t(st.st_size);
    // Files of 4 GiB and more get their records' lengths piece by piece.
    put_both32(entry->iso_record + dr::kDataLength,
               uint32_t(std::min<uint64_t>(entry->data_size, multi_extent::kOneRecordBytes)));
  }
}

// A directory deeper than the limit moves to the relocation directory and is
// scanned there; any other directory is scanned where it is. The
// translation-table line comes between: it sees a relocated directory's
// placeholder.
void recurse_or_relocate(scanned_name& n, image_entry* entry) {
  bool is_dir = S_ISDIR(n.st.st_mode) && !n.dot_name;
  bool relocated = false;
  if (is_dir && int(n.dir->depth) > settings.relocation_depth) {
    image_dir* moved = relocate_directory(entry, n.whole_path, n.short_name, &n.st, &n.lst);
    if (n.scan_contents) scan_directory_at(moved, n.where, n.whole_path, moved->own_entry);
    finish_relocation(n.dir, entry, moved, &n.st);
    n.requests = RR_REQ_CL;
    relocated = true;
  }

  if (settings.translation_table && !n.dot_name) {
    entry->side_record().table_text = table_line(n.short_name, n.whole_path, n.st, n.lst);
  }

  if (is_dir && !relocated) {
    image_dir* child = find_or_make_dir(n.dir, n.whole_path, entry, true);
    if (n.scan_contents && scan_directory_at(child, n.where, n.whole_path, entry) == 0) {
      n.lst.st_mode = (n.lst.st_mode & ~mode_t(S_IFMT)) | S_IFREG;
      if (child->entries == nullptr) remove_empty_dir(n.dir, child);
    }
  }
}

// The file hook of a subsystem, and the Rock Ridge area.
void add_rock_ridge(scanned_name& n, image_entry* entry) {
  if (settings.rock_ridge && n.dir == image_root && std::strcmp(n.short_name, ".") == 0) {
    n.requests |= RR_REQ_SP | RR_REQ_CE;
  }
  if (n.associated_type == 0 && !S_ISDIR(n.st.st_mode)) {
    for (const auto& hook : run_hooks.scan.file) hook(*entry);
  }
  if (settings.rock_ridge && n.associated_type == 0) {
    generate_rr_area(n.whole_path, n.short_name, entry, &n.st, &n.lst, n.requests);
  }
}

}  // namespace

int insert_entry_at(image_dir* dir, source_at where, const char* whole_path, const char* short_name,
                    int associated_type) {
  scanned_name n{dir, where, whole_path, short_name, associated_type, is_dot_name(short_name)};
  if (!read_status(n) || !pass_filters(n) || merge_into_existing(n)) return 0;
  image_entry* associated = insert_associated_file(n);
  image_entry* entry = make_entry(n);
  hide_and_weigh(n, entry);
  fill_record(n, entry, associated);
  recurse_or_relocate(n, entry);
  add_rock_ridge(n, entry);
  if (n.dot_name) {
    keep_dot_record(dir, *entry);
    delete entry;
  }
  return 1;
}
