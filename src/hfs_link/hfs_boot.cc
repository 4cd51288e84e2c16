/*
 * Reads the boot blocks of an HFS volume from a file, and writes an AutoStart file name into boot
 * blocks. read_hfs_boot_file opens the path through the run's source filesystem and refuses
 * anything that is not a regular file. It then reads up to the size of boot_block_bytes and lets
 * boot_file_fault judge the bytes it got. hfs_boot_blocks runs once the volume input exists: it
 * looks the name up among the files of the root folder and sets it in the blocks. Every failure
 * ends the run through fatal_errno or fatal_code.
 */
#include "hfs_link/hfs_boot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diag/diag.h"
#include "hfs_link/hfs_link.h"
#include "hfs_volume/hfs_order.h"
#include "run/run_state.h"
#include "run/source_fs.h"

hfs_volume::boot_block_bytes read_hfs_boot_file(const std::string& path) {
  const char* name = path.c_str();
  source_fs& fs = run_fs();
  // O_NONBLOCK: a FIFO opens at once and is then refused as not regular.
  int fd = fs.open(source_fs::kCurrentDir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fatal_errno("Unable to open HFS boot file %s\n", name);
  struct stat status;
  // errno is saved across close so that fatal_errno reports the fstat error, not whatever close
  // may leave behind.
  if (fs.fstat(fd, &status) != 0) {
    int error = errno;
    fs.close(fd);
    errno = error;
    fatal_errno("Unable to open HFS boot file %s\n", name);
  }
  if (!S_ISREG(status.st_mode)) {
    fs.close(fd);
    if (S_ISDIR(status.st_mode)) fatal_code(-1, "HFS boot file %s is a directory, not a file\n", name);
    fatal_code(-1, "HFS boot file %s is not a regular file\n", name);
  }
  hfs_volume::boot_block_bytes blocks{};
  size_t have = 0;
  // Loops because read may return fewer bytes than asked. End of file stops the loop with `have`
  // short, and boot_file_fault is given that count to judge.
  while (have < blocks.size()) {
    ssize_t n = read(fd, blocks.data() + have, blocks.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      fs.close(fd);
      errno = error;
      fatal_errno("Unable to read HFS boot file %s\n", name);
    }
    if (n == 0) break;
    have += size_t(n);
  }
  fs.close(fd);
  if (const char* why = hfs_volume::boot_file_fault(blocks.data(), have))
    fatal_code(-1, "HFS boot file %s %s\n", name, why);
  return blocks;
}

std::optional<hfs_volume::boot_block_bytes> hfs_boot_blocks(const hfs_volume::volume_input& input,
                                                            std::optional<hfs_volume::boot_block_bytes> from_file,
                                                            const std::string& autostart) {
  if (autostart.empty()) return from_file;
  std::string wanted = hfs_name_for("", autostart);
  const hfs_volume::entry* found = nullptr;
  // Starts at 1 because entry 0 is the root folder itself. Only files whose parent is index 0
  // match, and names are compared with compare_names rather than byte for byte.
  for (size_t i = 1; i < input.entries.size() && found == nullptr; i++) {
    const hfs_volume::entry& e = input.entries[i];
    if (e.parent == 0 && !e.folder && hfs_volume::compare_names(e.name, wanted) == 0) found = &e;
  }
  if (found == nullptr)
    fatal_code(-1, "AutoStart file %s is not a file in the root folder of the HFS volume\n", autostart.c_str());
  if (found->name.size() > hfs_volume::boot::kMaxNameLength)
    fatal_code(-1, "AutoStart file name %s is longer than %u characters\n", autostart.c_str(),
               hfs_volume::boot::kMaxNameLength);
  // With -auto, a volume with no boot file gets the standard boot blocks. Without -auto it got
  // none, as the early return passed along the empty optional.
  hfs_volume::boot_block_bytes blocks = from_file ? *from_file : hfs_volume::standard_boot_blocks();
  hfs_volume::set_autostart_name(blocks, found->name);
  return blocks;
}
