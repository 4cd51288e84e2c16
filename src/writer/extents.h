// Sector assignment of directories and file data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct image_dir;
struct image_entry;

#include "run/extension_points.h"
#include "run/run_state.h"

/// The directories of the ISO 9660 tree from top on (its subtree and its
/// following siblings), preorder, hidden subtrees left out: the directories
/// of the path table, in the order of their provisional numbers.
std::vector<image_dir*> iso_directories(image_dir* top);
/// Gives the directories of iso_directories(top) their sectors and their
/// provisional path-table numbers.
void assign_directory_sectors(image_dir* top);
/// Gives files their sectors and builds pending_files.
void assign_file_sectors(image_dir* dir);
/// Reorders pending files by sort weight; 1 when there was nothing to do.
int reorder_by_weight();
/// Generate step of the file stage: placement, sorting, sharing, then the
/// after-placement hooks.
void generate_file_layout();
/// Makes entry share owner's data: its record takes the owner's extent and
/// data length, and it follows the owner when sort weights move the owner.
/// The one place where image_entry::data_owner is set. With lend_weight the
/// owner takes the higher of the two sort weights (hard links do).
void share_data(image_entry* entry, image_entry* owner, bool lend_weight);
/// Adds a finder asked, after the hard-link table, whether a file's data is
/// already held by another entry (content sharing by digest uses it).
void add_data_owner_finder(data_owner_finder finder);
