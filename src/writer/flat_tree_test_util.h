// A flat directory of real source files for the tests of the file
// placement: each file becomes an entry of the image root, in the order
// given, with the identity and size the scan would record.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tree/test_support.h"

struct flat_source_tree {
  temp_tree tmp;
  image_dir root;
  std::vector<std::unique_ptr<image_entry>> entries;

  /// A fresh run whose file placement starts at `first_sector`.
  explicit flat_source_tree(uint32_t first_sector) {
    reset_run_state();
    image_root = &root;
    root.parent = &root;
    next_sector = first_sector;
  }
  ~flat_source_tree() { image_root = nullptr; }
  flat_source_tree(const flat_source_tree&) = delete;
  flat_source_tree& operator=(const flat_source_tree&) = delete;

  image_entry* file(const std::string& name, const std::string& content) {
    tmp.file(name, content);
    struct stat st;
    stat(tmp.path(name).c_str(), &st);
    return append(name, content.size(), st.st_dev, st.st_ino);
  }

  /// A second name of an existing file (a hard link).
  image_entry* hard_link(const std::string& name, const image_entry* of) {
    ::link(of->whole_name.c_str(), tmp.path(name).c_str());
    return append(name, of->data_size, of->device_number, of->inode_number);
  }

 private:
  // The list keeps file order: each new entry goes to the tail.
  image_entry* append(const std::string& name, uint64_t size, uint64_t device, uint64_t inode) {
    auto entry = std::make_unique<image_entry>();
    entry->source_name = name;
    entry->whole_name = tmp.path(name);
    entry->data_size = size;
    entry->device_number = device;
    entry->inode_number = inode;
    entry->containing_dir = &root;
    image_entry** tail = &root.entries;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = entry.get();
    entries.push_back(std::move(entry));
    return entries.back().get();
  }
};
