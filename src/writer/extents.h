// Sector assignment of directories and file data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct image_dir;
struct image_entry;

/// One run of data the file stage writes, in image order.
struct pending_file {
  bool in_memory = false;
  std::string data;  // in-memory data in whole sectors (translation table, boot catalog)
  uint32_t start = 0;
  uint32_t size = 0;
  std::string source_path;
  image_entry* entry = nullptr;
  uint32_t pad_after = 0;
  uint32_t data_offset = 0;
  bool patched_copy = false;  // in-memory copy of a source file (a boot image with its table)
};

extern std::vector<pending_file> pending_files;
/// Total bytes of directories (statistics).
extern uint32_t dir_bytes_total;
/// Number the next directory gets in the path table (provisional).
extern uint32_t next_path_index;

/// Gives directories their sectors, preorder, and their provisional
/// path-table numbers.
void assign_directory_sectors(image_dir* dir);
/// Gives files their sectors and builds pending_files.
void assign_file_sectors(image_dir* dir);
/// Reorders pending files by sort weight; 1 when there was nothing to do.
int reorder_by_weight();
/// Generate step of the file stage: placement, sorting, sharing.
void generate_file_layout();
