/*
 * Opens a drive through the Linux SCSI generic driver and runs commands on it with the SG_IO
 * ioctl. open finds the device path in one of two ways: by matching bus, target and lun against
 * each /sys/class/scsi_generic entry, or by taking a given path. It then checks that the
 * descriptor accepts sg commands, and records the lun and the largest transfer read from sysfs.
 * run fills one sg_io_hdr per command and copies status, sense count, residual and an end class
 * back into the caller's scsi_command. The object owns the descriptor and its destructor closes
 * it.
 */
#include "scsi/sg_transport.h"

#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// Largest transfer used when queue_limit returns 0, meaning sysfs gave no usable limit.
constexpr uint32_t kFallbackTransfer = 65536;
// The host and driver status words of a command that reached the drive
// (DRIVER_SENSE only says that sense data came back).
constexpr unsigned kDriverSense = 0x08;
constexpr unsigned kHostTimedOut = 0x03;  // DID_TIME_OUT

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  // An unresolvable link gives the empty string, which parse_scsi_address rejects because it needs
  // a digit first.
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The SCSI generic device whose address is bus (host), target (id), lun.
std::string find_generic_device(int bus, int target, int lun) {
  DIR* dir = opendir("/sys/class/scsi_generic");
  if (dir == nullptr) return "";
  std::string found;
  // Several sg devices can match because the channel is ignored, so the lowest sg number wins: sg2
  // is kept over sg10 because atoi reads 2 and 10.
  int best = INT_MAX;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.compare(0, 2, "sg") != 0) continue;
    int address[4];
    std::string device = real_path("/sys/class/scsi_generic/" + name + "/device");
    if (!parse_scsi_address(base_name(device), address)) continue;
    // address[1] is the channel and is not compared.
    if (address[0] != bus || address[2] != target || address[3] != lun) continue;
    int number = std::atoi(name.c_str() + 2);
    if (number < best) best = number, found = "/dev/" + name;
  }
  closedir(dir);
  return found;
}

// queue/max_sectors_kb of the block device behind an open device, in bytes.
uint32_t queue_limit(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return 0;
  char base[96];
  // Block devices appear under /sys/dev/block and character devices (sg nodes) under
  // /sys/dev/char, both keyed by major:minor.
  std::snprintf(base, sizeof base, "/sys/dev/%s/%u:%u", S_ISBLK(status.st_mode) ? "block" : "char",
                major(status.st_rdev), minor(status.st_rdev));
  std::string queue;
  if (S_ISBLK(status.st_mode)) {
    queue = std::string(base) + "/queue/max_sectors_kb";
  } else if (DIR* blocks = opendir((std::string(base) + "/device/block").c_str())) {
    while (struct dirent* entry = readdir(blocks)) {
      // For an sg node the block device is listed in device/block; if several names are listed,
      // the last one read wins.
      if (entry->d_name[0] != '.') queue = std::string(base) + "/device/block/" + entry->d_name + "/queue/max_sectors_kb";
    }
    closedir(blocks);
  }
  std::ifstream limit(queue);
  unsigned long kilobytes = 0;
  // Zero, unreadable, or above 2^21 KiB is refused, so the product below fits uint32_t (2^21 *
  // 1024 = 2^31); for example 512 KiB gives 524288 bytes.
  if (queue.empty() || !(limit >> kilobytes) || kilobytes == 0 || kilobytes > (1ul << 21)) return 0;
  return uint32_t(kilobytes * 1024);
}

}  // namespace

bool parse_scsi_address(const std::string& text, int address[4]) {
  const char* p = text.c_str();
  for (int i = 0; i < 4; i++) {
    char* end = nullptr;
    // Each field must start with a digit, which rejects signs, spaces and empty fields; "2:0:1"
    // fails on the fourth field because *p is the terminator.
    if (*p < '0' || *p > '9') return false;
    long value = std::strtol(p, &end, 10);
    // Fields 0-2 must end in ':' and field 3 at the end of the text, so "2:0:1:0" gives {2,0,1,0}
    // and "2:0:1:0x" is refused.
    if (value > INT_MAX || (i < 3 ? *end != ':' : *end != '\0')) return false;
    address[i] = int(value);
    p = end + (i < 3 ? 1 : 0);
  }
  return true;
}

std::optional<drive_open_error> sg_transport::open(const device_name& name, std::unique_ptr<sg_transport>& out) {
  std::string path;
  int lun = 0;
  // Numbers name the drive by address and supply the lun for command blocks; a path alone leaves
  // lun 0.
  if (name.numbers_given) {
    path = find_generic_device(name.bus, name.target, name.lun);
    lun = name.lun;
    if (path.empty()) {
      return drive_open_error{"No SCSI device at " + std::to_string(name.bus) + "," + std::to_string(name.target) +
                                  "," + std::to_string(name.lun),
                              ENODEV};
    }
  } else if (!name.transport.empty() && !name.has_device_part) {
    path = name.transport;  // a device path such as /dev/sr0 or /dev/sg1
  } else {
    return drive_open_error{"No SCSI device named in '" + name.transport + ":" + name.device_part + "'", EINVAL};
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Falls back to a read-only open only when the read-write open failed for permission or a
  // read-only file system.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return drive_open_error{"Cannot open '" + path + "'", errno};
  int version = 0;
  // A device that rejects SG_GET_VERSION_NUM, or reports a version number below 30000, is refused
  // before any command; the descriptor is closed here since no object owns it yet.
  if (ioctl(fd, SG_GET_VERSION_NUM, &version) != 0 || version < 30000) {
    int error = errno != 0 ? errno : ENOTTY;
    ::close(fd);
    return drive_open_error{"'" + path + "' does not take SCSI commands", error};
  }
  std::unique_ptr<sg_transport> transport(new sg_transport());
  transport->fd_ = fd;
  transport->lun_ = lun;
  uint32_t limit = queue_limit(fd);
  transport->max_transfer_ = limit != 0 ? limit : kFallbackTransfer;
  out = std::move(transport);
  return std::nullopt;
}

sg_transport::~sg_transport() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<transport_error> sg_transport::run(scsi_command& command) {
  sg_io_hdr_t io = {};
  io.interface_id = 'S';
  io.cmd_len = command.block.length;
  io.cmdp = command.block.bytes.data();
  // The direction depends only on data_count: any nonzero count reads from the device into
  // command.data.
  io.dxfer_direction = command.data_count == 0 ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
  io.dxfer_len = command.data_count;
  io.dxferp = command.data;
  io.mx_sb_len = sense::kKept;
  io.sbp = command.sense.bytes;
  // The header's timeout is in milliseconds: the default 40 seconds becomes 40000.
  io.timeout = command.timeout_seconds * 1000;
  // Only a failed ioctl is a transport_error; whatever the drive or host reported comes back in
  // command with std::nullopt.
  if (ioctl(fd_, SG_IO, &io) != 0) {
    int error = errno;
    return transport_error{std::string("SG_IO failed: ") + std::strerror(error), error};
  }
  command.status = io.status;
  command.sense.count = io.sb_len_wr;
  // A negative resid is reported as 0 bytes not moved.
  command.residual = uint32_t(io.resid < 0 ? 0 : io.resid);
  command.end = command_end::done;
  // Driver status carrying only the sense flag still counts as done, so a check condition reaches
  // the caller through status and sense. Any host status, or other driver bits, ends the command
  // with EIO: as timeout when the host timed out, as fatal otherwise.
  if (io.host_status != 0 || (io.driver_status & ~kDriverSense) != 0) {
    command.end = io.host_status == kHostTimedOut ? command_end::timeout : command_end::fatal;
    command.error_number = EIO;
  }
  return std::nullopt;
}
