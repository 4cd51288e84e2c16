// A small image tree in memory for the Joliet tests: directories with their
// dot records, files with an extent and a length, hidden and moved directories.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "joliet/joliet.h"
#include "tree/relocate.h"
#include "tree/test_support.h"
#include "tree/tree.h"
#include "iso9660/bytes.h"

/// A name in big-endian UCS-2, as on disc (ASCII only).
inline std::string ucs2(const std::string& text) {
  std::string out;
  for (char c : text) {
    out.push_back('\0');
    out.push_back(c);
  }
  return out;
}

class JolietTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    reset_joliet_state();
    mutable_settings().joliet = true;
    mutable_settings().relocation_depth = 32767;
    find_or_make_dir(nullptr, "", &root_template_, true);
    add_dot_records(image_root, nullptr);
    make_root_dot_own_entry(image_root);
  }

  static std::string path_in(const image_dir* parent, const std::string& name) {
    return parent == image_root ? name : whole_name_of(*parent) + "/" + name;
  }

  image_dir* dir(image_dir* parent, const std::string& name) {
    return find_or_make_dir(parent, path_in(parent, name).c_str(), nullptr, false);
  }

  image_entry* file(image_dir* parent, const std::string& name, uint32_t extent = 0, uint32_t length = 0) {
    auto* entry = new image_entry;
    entry->source_name = name;
    entry->whole_name = "src/" + path_in(parent, name);
    entry->containing_dir = parent;
    put_both32(entry->iso_record + dr::kExtent, extent);
    put_both32(entry->iso_record + dr::kDataLength, length);
    entry->next = parent->entries;
    parent->entries = entry;
    return entry;
  }

  static void hide(image_dir* d) {
    d->tree_flags |= DF_HIDE_JOLIET;
    d->own_entry->entry_flags |= EF_HIDE_JOLIET;
  }

  // Moves directory `name` of `parent` into the relocation directory the way
  // the scan does: a placeholder stays, the copy heads relocation_dir's list.
  image_dir* moved(image_dir* parent, const std::string& name) {
    if (relocation_dir == nullptr) create_relocation_dir();
    image_entry* placeholder = file(parent, name);
    placeholder->entry_flags |= EF_RELOCATED;
    auto* copy = new image_entry;
    copy->source_name = name;
    copy->whole_name = placeholder->whole_name;
    copy->iso_record[dr::kFlags] = dr::kFlagDirectory;
    copy->side_record().placeholder = placeholder;
    copy->next = relocation_dir->entries;
    relocation_dir->entries = copy;
    copy->containing_dir = relocation_dir;
    image_dir* node = find_or_make_dir(relocation_dir, path_in(parent, name).c_str(), copy, false);
    add_dot_records(node, nullptr);
    copy->containing_dir = parent;
    return node;
  }

  // The ordering pass and the size step, as the driver and the chain run them.
  void lay_out(uint32_t start = 100) {
    ASSERT_EQ(joliet_finish_tree(image_root), 0);
    joliet_path_table_bytes = count_joliet_path_table();
    uint32_t sectors = sectors_for(joliet_path_table_bytes);
    joliet_path_table_sectors = sectors + (sectors & 1);
    next_sector = sectors_written = start;
    assign_joliet_directories(start);
  }

  // The write step of "Joliet directory tree" into memory.
  std::vector<uint8_t> write_directories() {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    write_joliet_directories(out);
    std::fclose(out);
    std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
  }

  // Names in Joliet order (source names).
  static std::vector<std::string> joliet_order(const image_dir* d) {
    std::vector<std::string> names;
    for (image_entry* e = d->joliet_entries; e != nullptr; e = e->joliet_next)
      names.push_back(e->source_name);
    return names;
  }

 private:
  image_entry root_template_;
};
