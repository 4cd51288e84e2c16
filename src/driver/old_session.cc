#include "driver/old_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "diag/diag.h"
#include "settings/settings.h"
#include "multi/prev_session.h"
#include "iso9660/sector_source.h"
#include "scsi/drive_open.h"

void open_previous_session(const std::string& name) {
  // An image file or a block device (a drive's /dev/sr0) is read as a file;
  // a character device (/dev/sg1) takes commands, and a name that opens as
  // no file names a drive.
  struct stat status;
  if (stat(name.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
    auto file = file_sector_source::open(name);
    if (file) {
      set_prev_image(std::move(file.value()));
      return;
    }
  }
  drive_open_result drive = open_drive(name);
  if (drive.default_target) diag_printf("WARNING: device not valid, trying to use default target...\n");
  if (drive.error) {
    errno = drive.error->error_number;
    warn_errno("%s%sCannot open SCSI driver.\n", drive.error->text.c_str(), drive.error->text.empty() ? "" : ". ");
    errno = drive.error->error_number;
    fatal_errno("Unable to open previous session image %s\n", name.c_str());
  }
  set_prev_image(std::move(drive.drive));
}

void end_with_old_session_fault(const old_status& status) {
  const char* path = settings.prev_session.c_str();
  switch (status.fault) {
    case old_fault::no_params:
      fatal_code(-1, "Special parameters for burnvane not specified with -C\n");
    case old_fault::bad_params:
      fatal_code(-1, "Malformed burnvane parameters\n");
    case old_fault::descriptor_read:
      warn_code(-1, "Previous session: %s\n", status.detail.c_str());
      errno = status.error_number;
      fatal_errno(" Read error on old image %s\n", path);
    case old_fault::descriptor:
      warn_code(-1, "Previous session: %s\n", status.detail.c_str());
      errno = 0;
      fatal_errno("Unable to find previous session PVD %s\n", path);
    case old_fault::rr_illegal:
      warn_code(-1, "Illegal extended directory attributes found (bad XA disk?).\n");
      fatal_code(-1, "Try again using the -no-rr option.\n");
    case old_fault::rr_name:
      if (!status.detail.empty()) warn_code(-1, "Previous session: %s\n", status.detail.c_str());
      fatal_code(-1, "Cannot parse Rock Ridge attributes for '%s'.\n", status.iso_name.c_str());
    case old_fault::read:
      // The detail says which: a sector beyond the end of the image, or the
      // source's own text of a failed read (the system's error, a drive's
      // sense data).
      warn_code(-1, "Previous session: %s\n", status.detail.c_str());
      errno = status.error_number;
      fatal_errno("Read error on old image\n");
    default:
      warn_code(-1, "Previous session: %s\n", status.detail.c_str());
      fatal_code(-1, "Cannot merge previous session.\n");
  }
}
