// The HFS volume in the run: the volume header in the system area, file
// data that starts on allocation blocks, and the volume laid out and
// written behind the file data.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "hfs_link/hfs_boot.h"
#include "hfs_link/hfs_link.h"
#include "hfs_link/hfs_tree.h"
#include "hfs_volume/hfs_volume.h"
#include "hfs_volume/names.h"
#include "iso9660/byte_sink.h"
#include "run/extension_points.h"
#include "run/run_local.h"
#include "run/run_state.h"
#include "settings/settings.h"
#include "tree/tree.h"
#include "hfs_volume/prep_boot.h"
#include "writer/layout.h"

namespace {

constexpr uint32_t kSystemAreaSectors = 16;
constexpr size_t kVolumeNameMax = 27;

struct hfs_run {
  hfs_volume::allocation alloc;
  /// Zero sectors before the first file (so that it starts on a block).
  uint32_t gap_before_files = 0;
  /// Zero sectors between the file data and the volume's tail.
  uint32_t gap_before_tail = 0;
  std::optional<hfs_volume::volume_layout> layout;
  bool chosen = false;
  /// Sectors of the gaps after files that bring the next one onto a block.
  uint64_t file_gaps = 0;
  /// The -prep-boot images: where the file stage placed them.
  std::vector<hfs_volume::fork_extent> prep_images;
  /// Entries of the image tree, counted before the placement.
  uint64_t entries_estimate = 0;
  /// The boot blocks of -boot-hfs-file, read before the scan.
  std::optional<hfs_volume::boot_block_bytes> boot_file;
};
run_local<hfs_run> g_hfs;

std::string volume_name() {
  std::string name = hfs_name_for("", settings.hfs_volid.empty() ? settings.volid : settings.hfs_volid);
  if (name.size() > kVolumeNameMax) name.resize(kVolumeNameMax);
  return name;
}

void write_volume_header(std::FILE* out) {
  std::vector<uint8_t> area(size_t(kSystemAreaSectors) * kSectorSize, 0);
  if (g_hfs.get().layout) g_hfs.get().layout->put_system_area(area.data());
  // Bytes 446-511 of the first block, which the partition map leaves free:
  // the CHRP partition over the whole image (its size is known when the
  // system area is written) and the PReP partitions.
  uint64_t chrp_blocks = settings.chrp_boot ? uint64_t(next_sector - session_base) * 4 : 0;
  if (chrp_blocks != 0 || !g_hfs.get().prep_images.empty()) {
    hfs_volume::put_boot_partitions(area.data(), chrp_blocks, g_hfs.get().prep_images);
  }
  write_output(area.data(), kSystemAreaSectors, kSectorSize, out);
}

// At the start of the file placement: the allocation block size for the
// whole image, and the gap that brings the first file onto a block.
void align_file_data(const image_dir& dir, const image_dir& top) {
  hfs_run& run = g_hfs.get();
  if (run.chosen || &dir != &top) return;
  run.chosen = true;
  hfs_volume::span_estimate estimate = estimate_hfs_span(image_root, next_sector);
  run.entries_estimate = estimate.catalog_entries;
  read_result<hfs_volume::allocation> chosen = hfs_volume::choose_allocation(session_base, estimate);
  if (!chosen) fatal_code(-1, "Cannot lay out the HFS volume: %s\n", chosen.error().what.c_str());
  run.alloc = chosen.value();
  run.gap_before_files = run.alloc.gap_before(next_sector);
  next_sector += run.gap_before_files;
}

// The -prep-boot images are files of the image: their sectors, once placed.
void find_prep_images() {
  hfs_run& run = g_hfs.get();
  for (const std::string& path : settings.prep_boot) {
    const image_entry* image = search_tree_file(image_root, path.c_str());
    if (image == nullptr || image->is_dir()) fatal_code(-1, "PReP boot image '%s' is not a file of the image.\n", path.c_str());
    const image_entry* holder = image;
    while (holder->data_owner != nullptr) holder = holder->data_owner;
    run.prep_images.push_back({holder->start_sector, image->data_size});
  }
  uint64_t end = 0;
  for (const auto& image : run.prep_images) end = std::max<uint64_t>(end, uint64_t(image.sector) * 4 + (image.length + 511) / 512);
  if (end > UINT32_MAX) fatal_code(-1, "PReP boot images lie beyond what the partition table reaches.\n");
}

void lay_out_after_files() {
  hfs_run& run = g_hfs.get();
  hfs_tree_options options;
  options.volume_name = volume_name();
  options.bless_path = settings.hfs_bless;
  while (options.bless_path.size() > 1 && options.bless_path.back() == '/') options.bless_path.pop_back();
  options.local_offset = hfs_local_offset();
  options.now = default_time();
  options.relocation_dir = relocation_dir;
  options.expected_entries = run.entries_estimate;
  options.first_sector = run.alloc.first_sector;
  hfs_volume::volume_input input = make_hfs_tree(image_root, options);
  if (!settings.hfs_bless.empty() && !input.blessed) {
    warn_code(-1, "Warning: Can't bless %s: not a folder of the HFS volume\n", settings.hfs_bless.c_str());
  }
  input.session_base = session_base;
  uint32_t now = hfs_volume::mac_date(default_time(), options.local_offset);
  input.created = input.modified = now;
  input.locked = !settings.hfs_unlock;
  input.desktop_files = settings.create_desktop;
  input.boot_blocks = hfs_boot_blocks(input, run.boot_file, settings.hfs_autostart);
  run.gap_before_tail = run.alloc.gap_before(next_sector);
  next_sector += run.gap_before_tail;
  read_result<hfs_volume::volume_layout> laid = hfs_volume::lay_out_volume(std::move(input), run.alloc, next_sector);
  if (!laid) fatal_code(-1, "Cannot lay out the HFS volume: %s\n", laid.error().what.c_str());
  run.layout = std::move(laid.value());
  next_sector += run.layout->tail_sectors();
}

// A storing sink that hands its complete sectors to the output as it goes,
// so that the tail (its catalog grows with the tree) is never held whole.
// Bytes of the latest reservation stay until the next one, as put_tail
// fills the alternate master directory block right after reserving it.
class streaming_sink final : public byte_sink {
 public:
  explicit streaming_sink(std::FILE* out) : out_(out) {}
  bool storing() const override { return true; }
  void fill(uint32_t offset, const uint8_t* bytes, uint32_t length) override {
    if (offset < flushed_ || offset + uint64_t(length) > flushed_ + buffer_.size()) {
      misplaced_ = true;
      return;
    }
    std::memcpy(buffer_.data() + (offset - flushed_), bytes, length);
  }
  /// Writes what is left (whole sectors: the tail is). False when a fill
  /// missed the bytes still held.
  bool finish() {
    flush(position());
    return !misplaced_;
  }

 protected:
  void grow(uint32_t new_size) override {
    flush(last_size_);
    buffer_.resize(new_size - flushed_, 0);
    last_size_ = new_size;
  }

 private:
  static constexpr uint32_t kChunk = 64 * kSectorSize;
  void flush(uint32_t upto) {
    uint32_t whole = (upto - flushed_) / kSectorSize * kSectorSize;
    if (whole < kChunk && upto != position()) return;
    if (whole == 0) return;
    write_output(buffer_.data(), whole / kSectorSize, kSectorSize, out_);
    buffer_.erase(buffer_.begin(), buffer_.begin() + whole);
    flushed_ += whole;
  }

  std::FILE* out_;
  std::vector<uint8_t> buffer_;
  uint32_t flushed_ = 0;
  uint32_t last_size_ = 0;
  bool misplaced_ = false;
};

void write_tail(std::FILE* out) {
  hfs_run& run = g_hfs.get();
  write_zero_sectors(run.gap_before_tail, out);
  if (!run.layout) return;
  streaming_sink tail(out);
  if (std::optional<hfs_volume::tail_fault> failed = run.layout->put_tail(tail)) {
    const hfs_volume::btree_fault& f = failed->fault;
    if (f.whole_file)
      fatal_code(-1, "Stage 'HFS volume': the HFS %s file of %u nodes came out %llu bytes, not %llu.\n", failed->tree,
                 f.node, (unsigned long long)f.bytes, (unsigned long long)f.expected);
    fatal_code(-1, "Stage 'HFS volume': node %u of the HFS %s file takes %llu bytes, more than a node of %llu.\n",
               f.node, failed->tree, (unsigned long long)f.bytes, (unsigned long long)f.expected);
  }
  uint64_t planned = uint64_t(run.layout->tail_sectors()) * kSectorSize;
  if (!tail.finish() || tail.position() != planned)
    fatal_code(-1, "Stage 'HFS volume' counted %llu byte(s) for the HFS tail but stored %llu.\n",
               (unsigned long long)planned, (unsigned long long)tail.position());
  // The first line of the statistics that follow.
  if (settings.verbosity > 0) {
    uint64_t extra = run.gap_before_files + run.file_gaps + run.gap_before_tail + run.layout->tail_sectors();
    // Unsigned: an image may hold 2^31 sectors or more.
    uint32_t written = uint32_t(sectors_written - session_base);
    diag_printf("Total extents actually written (inc HFS) = %u\n", written);
    diag_printf("(Size of ISO volume = %u, HFS extra = %u)\n", written - uint32_t(extra), uint32_t(extra));
  }
}

}  // namespace

void attach_prep_boot() {
  // The Sun label and the generic boot area own the same first block.
  if (settings.sparc_boot) fatal_code(-1, "Can't have -prep-boot with -sparc-boot\n");
  if (settings.generic_boot_count) fatal_code(-1, "Can't have -prep-boot with -generic-boot\n");
  run_hooks.get().placement.after_placement.push_back(find_prep_images);
}

void attach_hfs_volume() {
  // A boot file that cannot give the boot blocks ends the run before the scan.
  if (!settings.hfs_boot_file.empty()) g_hfs.get().boot_file = read_hfs_boot_file(settings.hfs_boot_file);
  placement_hooks& placement = run_hooks.get().placement;
  // Every fork starts on an allocation block: the gap after a file brings
  // the next one onto a block.
  placement.padding.push_back({align_file_data,
                               [](const image_dir&, const image_entry&) {
                                 uint32_t gap = g_hfs.get().alloc.gap_before(next_sector);
                                 g_hfs.get().file_gaps += gap;
                                 return gap;
                               },
                               [] { return true; }});
  placement.after_placement.push_back(lay_out_after_files);
  placement.before_file_data.push_back([](std::FILE* out) { write_zero_sectors(g_hfs.get().gap_before_files, out); });
  placement.after_file_data.push_back(write_tail);
}

void register_hfs_stages() {
  add_stage(stage_place::system_area, {"HFS volume header",
                                       [](uint32_t) { next_sector = session_base + kSystemAreaSectors; }, nullptr,
                                       write_volume_header});
}
