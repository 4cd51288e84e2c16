// Reading the layout of a DVD tree from its files: the IFO fields and the
// sizes of the files they describe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "diag/diag.h"
#include "dvd/dvd_layout.h"
#include "run/run_state.h"
#include "run/source_fs.h"

namespace dvd {

namespace {

// IFO files are small; a larger one is read this far, and fields beyond
// count as unreadable.
constexpr size_t kMaxIfoBytes = 16u << 20;

// Files are looked for under root/VIDEO_TS with the exact names given.
std::string path_of(const std::string& root, const char* name) { return root + "/VIDEO_TS/" + name; }

// Sectors of a file (rounded down), -1 when it cannot be examined.
int64_t sectors_of(const std::string& path) {
  struct stat status;
  // A file that cannot be examined gives -1, which read_layout takes as a missing menu VOB or
  // title part.
  if (run_fs().stat(source_fs::kCurrentDir, path.c_str(), &status) != 0) return -1;
  // Whole sectors only: a 2047-byte file counts as 0.
  return int64_t(status.st_size) / 2048;
}

// Reads an IFO file; false after the read messages. `shown` names the file
// in the seek/read messages.
bool read_ifo(const std::string& path, const char* shown, std::vector<uint8_t>& data) {
  source_fs& fs = run_fs();
  // A failed open names the full path; a failed read names only shown.
  int fd = fs.open(source_fs::kCurrentDir, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    warn_errno("Faild to open %s\n", path.c_str());
    return false;
  }
  // Reads into a zeroed kMaxIfoBytes buffer until end of file or full, retrying interrupted reads.
  // The final resize keeps only the bytes read, so fields past 16 MiB fail the parsers' bounds
  // checks.
  data.assign(kMaxIfoBytes, 0);
  size_t have = 0;
  while (have < data.size()) {
    ssize_t n = read(fd, data.data() + have, data.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      warn_errno("Faild to read %s\n", shown);
      fs.close(fd);
      return false;
    }
    if (n == 0) break;
    have += size_t(n);
  }
  fs.close(fd);
  data.resize(have);
  return true;
}

// Returns true only for ok; a short read sets errno to EIO so warn_errno reports it as an I/O
// error.
bool report(parse_result result, const char* shown) {
  if (result == parse_result::bad_identifier) {
    warn_code(-1, "Giving up this is not a valid IFO file\n");
    return false;
  }
  if (result == parse_result::short_read) {
    errno = EIO;
    warn_errno("Faild to read %s\n", shown);
    return false;
  }
  return true;
}

}  // namespace

// The root must be a directory. VIDEO_TS.IFO is then read, parsed and measured, the starts taken,
// and the manager gaps computed. Each VTS_nn_0.IFO follows in turn, and the first failure returns
// nothing.
std::optional<layout> read_layout(const std::string& root) {
  struct stat status;
  if (run_fs().stat(source_fs::kCurrentDir, root.c_str(), &status) != 0) {
    warn_errno("Can't stat %s\n", root.c_str());
    warn_code(-1, "Can't open device '%s'\n", root.c_str());
    return std::nullopt;
  }
  if (!S_ISDIR(status.st_mode)) {
    warn_code(-1, "Could not open %s\n", root.c_str());
    warn_code(-1, "Can't open device '%s'\n", root.c_str());
    return std::nullopt;
  }
  manager_info vmg;
  // data is reused for every IFO; read_ifo refills it each time.
  std::vector<uint8_t> data;
  std::string vmg_path = path_of(root, "VIDEO_TS.IFO");
  if (!read_ifo(vmg_path, "VIDEO_TS.IFO", data) || !report(parse_manager(data.data(), data.size(), vmg), "VIDEO_TS.IFO")) {
    warn_code(-1, "Can't open VMG info for '%s'.\n", root.c_str());
    return std::nullopt;
  }
  file_sectors files;
  files.ifo = sectors_of(vmg_path);
  if (files.ifo < 0) {
    warn_errno("Can't stat %s\n", vmg_path.c_str());
    return std::nullopt;
  }
  files.menu = sectors_of(path_of(root, "VIDEO_TS.VOB"));
  std::vector<uint32_t> starts;
  // Without title sets the starts table is skipped and the first set is taken as the manager's
  // last sector plus 1.
  if (vmg.title_set_count > 0) {
    starts = title_set_starts(vmg);
    if (starts.empty()) return std::nullopt;
  }
  layout dvd;
  dvd.title_set_count = vmg.title_set_count;
  // One record per title set plus record 0 for the manager, the indexing gap_for_name expects.
  dvd.title_sets.resize(size_t(vmg.title_set_count) + 1);
  int64_t first = vmg.title_set_count > 0 ? int64_t(starts[0]) : int64_t(vmg.last_sector) + 1;
  if (!manager_gaps(vmg, files, first, dvd.title_sets[0])) return std::nullopt;

  for (uint32_t t = 1; t <= vmg.title_set_count; t++) {
    char name[32];
    std::snprintf(name, sizeof name, "VTS_%02u_0.IFO", t);
    std::string ifo_path = path_of(root, name);
    title_set_info vts;
    if (!read_ifo(ifo_path, name, data) || !report(parse_title_set(data.data(), data.size(), vts), name)) {
      warn_code(-1, "Can't open VTS info.\n");
      return std::nullopt;
    }
    file_sectors set_files;
    set_files.ifo = sectors_of(ifo_path);
    if (set_files.ifo < 0) {
      warn_errno("calc: Can't stat %s\n", ifo_path.c_str());
      return std::nullopt;
    }
    std::snprintf(name, sizeof name, "VTS_%02u_0.VOB", t);
    set_files.menu = sectors_of(path_of(root, name));
    // Parts are counted from 1 up to the first missing one: parts is the last consecutive number
    // and titles their summed sectors.
    for (int part = 1; part <= kMaxTitleParts; part++) {
      std::snprintf(name, sizeof name, "VTS_%02u_%d.VOB", t, part);
      int64_t sectors = sectors_of(path_of(root, name));
      if (sectors < 0) break;
      set_files.titles += sectors;
      set_files.parts = part;
    }
    // A set's size runs from its start to the next set's start, 400 for starts 100 and 500; the
    // last set uses its own last sector plus 1.
    int64_t set_size = t < vmg.title_set_count ? int64_t(starts[t]) - int64_t(starts[t - 1])
                                                : int64_t(vts.last_sector) + 1;
    if (!title_set_gaps(vts, set_files, set_size, dvd.title_sets[t])) return std::nullopt;
  }
  return dvd;
}

}  // namespace dvd
