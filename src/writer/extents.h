// Sector assignment of directories and file data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct image_dir;
struct image_entry;

#include "diag/fault.h"
#include "run/extension_points.h"
#include "run/run_state.h"

/// The directories of the ISO 9660 tree from top on (its subtree and its
/// following siblings), preorder, hidden subtrees left out: the directories
/// of the path table, in the order of their provisional numbers.
std::vector<image_dir*> iso_directories(image_dir* top);
/// Gives the directories of iso_directories(top) their sectors and their
/// provisional path-table numbers.
void assign_directory_sectors(image_dir* top);
/// Gives files their sectors and builds pending_files; stops at the first
/// fault (or when a sector number would pass the last, which fails the stage).
maybe_fault assign_file_sectors(image_dir* dir);
/// Reorders pending files by sort weight; *reordered is false when there was
/// nothing to do.
maybe_fault reorder_by_weight(bool* reordered);
/// Moves the source path of each pending file out of its entry, for the
/// file stage that copies the data after the entries are released. Acts
/// once in a run: the tree's release calls it, and the file stage again for
/// a tree that was not released.
void hand_over_source_paths();
/// Generate step of the file stage: placement, sorting, sharing, then the
/// after-placement hooks; a fault fails the stage.
void generate_file_layout();
/// Makes entry share owner's data: its record takes the owner's extent and
/// data length, and it follows the owner when sort weights move the owner.
/// The one place where image_entry::data_owner is set. With lend_weight the
/// owner takes the higher of the two sort weights (hard links do).
void share_data(image_entry* entry, image_entry* owner, bool lend_weight);
/// Adds a finder asked, after the hard-link table, whether a file's data is
/// already held by another entry (content sharing by digest uses it).
void add_data_owner_finder(data_owner_finder finder);
/// Keeps the data of the source file of entry (by device and inode) out of
/// the data owner finders: its image copy differs from the source (a boot
/// image patched with its information table), so it must neither lend its
/// extent to a file of equal content nor point at another file's copy.
/// Names hard-linked to it are the same file and share through the
/// hard-link table as before.
void keep_data_unshared(const image_entry* entry);
