// hfs_volume_image DESCRIPTION IMAGE: writes a standalone image holding an
// Apple partition map and an HFS volume, with the fork data placed the way
// the file stage of an image places file data (each fork on an allocation
// block). The tests read the image back with hfsutils and the kernel.
//
// The description has one tab-separated line per item; names are bytes,
// "%XX" stands for the byte XX, "/" separates folders:
//   volume NAME            the volume name
//   unlocked | nodesktop   leave the volume unlocked / write no Desktop files
//   bless PATH             the blessed folder
//   gap SECTORS            zero sectors before the first file (stands for the
//                          ISO 9660 structures)
//   dir PATH
//   file PATH TYPE CREATOR FLAGS DATA RSRC
//                          FLAGS in hex; DATA and RSRC name files holding the
//                          forks, or "-" for an empty fork
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hfs_volume/hfs_volume.h"

using namespace hfs_volume;

namespace {

constexpr uint32_t kDate = 3782844800u;  // 2023-11-14 22:13:20 as a Macintosh date

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

std::string read_file(const std::string& path) {
  if (path == "-") return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(2);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "hfs_volume_image: %s\n", what.c_str());
  std::exit(1);
}

void write_at(int fd, uint64_t offset, const void* bytes, size_t length) {
  if (length && pwrite(fd, bytes, length, off_t(offset)) != ssize_t(length)) fail("write failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hfs_volume_image DESCRIPTION IMAGE\n");
    return 2;
  }
  std::ifstream description(argv[1]);
  if (!description) fail("cannot read the description");
  volume_input input;
  input.created = input.modified = kDate;
  entry root;
  root.folder = true;
  root.created = root.modified = kDate;
  input.entries.push_back(root);
  std::map<std::string, uint32_t> folders{{"", 0}};
  std::vector<std::pair<std::string, std::string>> contents(1);  // data, resource per entry
  uint64_t gap = 0;
  std::string line;
  while (std::getline(description, line)) {
    auto f = split(line, '\t');
    if (f.empty()) continue;
    if (f[0] == "volume") {
      input.volume_name = unescape(f.at(1));
    } else if (f[0] == "unlocked") {
      input.locked = false;
    } else if (f[0] == "nodesktop") {
      input.desktop_files = false;
    } else if (f[0] == "gap") {
      gap = std::stoull(f.at(1));
    } else if (f[0] == "bless") {
      input.blessed = folders.at(f.at(1));
    } else if (f[0] == "dir" || f[0] == "file") {
      const std::string& path = f.at(1);
      size_t slash = path.rfind('/');
      std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
      entry e;
      e.name = unescape(slash == std::string::npos ? path : path.substr(slash + 1));
      e.parent = folders.at(parent);
      e.created = e.modified = kDate;
      e.folder = f[0] == "dir";
      std::pair<std::string, std::string> forks;
      if (e.folder) {
        folders[path] = uint32_t(input.entries.size());
      } else {
        std::memcpy(e.type.data(), f.at(2).data(), 4);
        std::memcpy(e.creator.data(), f.at(3).data(), 4);
        e.finder_flags = uint16_t(std::stoul(f.at(4), nullptr, 16));
        forks = {read_file(f.at(5)), read_file(f.at(6))};
        e.data.length = forks.first.size();
        e.resource.length = forks.second.size();
      }
      input.entries.push_back(e);
      contents.push_back(std::move(forks));
    } else {
      fail("unknown line: " + line);
    }
  }

  // The file stage: data from sector 16 + gap, every fork on a block.
  span_estimate estimate;
  estimate.files_start = 16 + gap;
  estimate.catalog_entries = input.entries.size();
  for (const auto& c : contents) {
    for (const std::string* fork : {&c.first, &c.second}) {
      if (fork->empty()) continue;
      estimate.forks++;
      estimate.file_sectors += (fork->size() + 2047) / 2048;
    }
  }
  read_result<allocation> chosen = choose_allocation(input.session_base, estimate);
  if (!chosen) fail(chosen.error().what);
  allocation alloc = chosen.value();
  int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot create the image");
  uint64_t next = estimate.files_start;
  for (size_t i = 0; i < input.entries.size(); i++) {
    entry& e = input.entries[i];
    for (auto [fork, bytes] : {std::pair{&e.data, &contents[i].first}, std::pair{&e.resource, &contents[i].second}}) {
      if (bytes->empty()) continue;
      next += alloc.gap_before(next);
      fork->sector = uint32_t(next);
      write_at(fd, next * 2048, bytes->data(), bytes->size());
      next += (bytes->size() + 2047) / 2048;
    }
  }
  next += alloc.gap_before(next);
  auto layout = lay_out_volume(std::move(input), alloc, uint32_t(next));
  if (!layout) fail(layout.error().what);
  std::vector<uint8_t> area(16 * 2048);
  layout->put_system_area(area.data());
  write_at(fd, 0, area.data(), area.size());
  storing_sink tail;
  if (layout->put_tail(tail)) fail("a B-tree node does not fit its plan");
  if (tail.position() != layout->tail_sectors() * 2048u) fail("tail size differs from its plan");
  write_at(fd, uint64_t(layout->tail_start()) * 2048, tail.bytes().data(), tail.bytes().size());
  if (ftruncate(fd, off_t(uint64_t(layout->tail_start() + layout->tail_sectors()) * 2048)) != 0) fail("truncate");
  close(fd);
  std::printf("block_bytes=%u blocks=%u catalog_nodes=%u catalog_depth=%u tail_start=%u tail_sectors=%u\n",
              alloc.block_bytes(), layout->allocation_blocks(), layout->catalog_nodes(), layout->catalog_depth(),
              layout->tail_start(), layout->tail_sectors());
  return 0;
}
