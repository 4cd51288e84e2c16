// El Torito: the boot catalog file in the image tree, the boot record stage,
// and the checks and reads of the boot images it points at.
#pragma once

#include <string>

#include "diag/fault.h"
#include "writer/layout.h"

struct image_entry;

/// Checks the El Torito options once all are read: every entry names a boot
/// image and the catalog can hold them all. The fault otherwise.
maybe_fault check_eltorito_options();
/// Before the scan: where the catalog would be in the first source tree
/// (excluded from the scan) and the flags the catalog entry will carry.
void catalog_prepare(const std::string& first_source_path);
/// After the scan: puts the catalog file into the image tree; the fault when
/// the directory it goes into is not there.
maybe_fault catalog_create();
/// Stage "Eltorito Volume Descriptor": the boot record; its generate step
/// checks the boot images, its write step builds the catalog and the copies
/// of the boot images that carry a boot information table.
layout_stage eltorito_stage();

/// After the generate step: the first boot image for PC BIOS and the first
/// for UEFI (null when there is none).
const image_entry* bios_boot_image();
const image_entry* efi_boot_image();
