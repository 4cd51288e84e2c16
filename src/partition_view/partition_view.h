// Partition 1 of a disk image as a file system of its own (-partition_offset):
// the partition starts some sectors into the image, and a reader that mounts
// the partition counts every block address from its start. It gets its own
// volume descriptors (at its sector 16), path tables and directories, made
// from the image's own by mapping their addresses; the file data is shared.
//
// Layout: the image's descriptors stay at sector 16, padded up to the
// partition's sector 16; there follow the partition's descriptors, its path
// tables and its copies of the ISO 9660 and Joliet directories, then the
// image's own path tables and directories as without the partition. El
// Torito stays with the whole image (its catalog counts from the image's
// start).
#pragma once

/// Adds the stages of the partition's file system when -partition_offset is
/// given (after the version block).
void register_partition_view_stages();
