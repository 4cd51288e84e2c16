/*
 * Registers the UDF layout stages in the writer's chain and holds the volume values they share.
 * Each stage has a size step and a write step. The size step gets the stage's start sector,
 * records it in `volume` and advances next_sector. The write step fills and writes the sectors.
 * The write steps read the positions the size steps recorded, so all the size steps must have run
 * first. Each descriptor group calls take_time just before it is filled. The image then ends
 * either with one anchor or with anchors repeated up to a 16-sector boundary.
 */
#include "udf/udf_stages.h"

#include <ctime>
#include <vector>

#include "diag/run_clock.h"
#include "settings/settings.h"
#include "run/run_state.h"
#include "names/charset.h"
#include "tree/tree.h"
#include "udf/udf_state.h"
#include "udf/udf_tree.h"
#include "iso9660/date.h"
#include "writer/layout.h"

namespace udf {

// Shared with udf_tree.cc, which reads partition_start and fills dir_count, file_count and
// last_entry_sector.
run_local<volume_values> volume;

namespace {

// The identity and the recording date, taken afresh for each descriptor
// group as it is written.
void take_time() {
  time_t now = run_time();
  volume.volid = settings.volid;
  volume.set = input_set;
  volume.gbk = settings.gbk4win_filenames;
  format_date7(volume.now, now);
  // Only the low 32 bits of the run time are kept.
  volume.volset_time = uint32_t(now);
  // The volume set identifier takes the processor time too, unless the
  // run's time is fixed for a reproducible image.
  volume.volset_clock = run_time_is_fixed() ? 0 : uint32_t(std::clock());
}

void write_sectors(const std::vector<uint8_t>& sectors, std::FILE* out) {
  // The vector must hold a whole number of sectors; any remainder bytes would be dropped by the
  // division.
  write_output(sectors.data(), sectors.size() / kSectorSize, kSectorSize, out);
}

void write_sequence(std::FILE* out) {
  take_time();
  std::vector<uint8_t> sectors(kSequenceSectors * kSectorSize);
  // The number of sectors written so far is the sector where this group lands, so this write step
  // must run at the position its size step reserved.
  fill_volume_sequence(sectors.data(), volume, sectors_written);
  write_sectors(sectors, out);
}

void write_anchor(std::FILE* out) {
  std::vector<uint8_t> sector(kSectorSize);
  fill_anchor(sector.data(), volume, sectors_written);
  write_sectors(sector, out);
}

// Raises next_sector to session_base + target; the write step fills the
// difference with zero sectors.
layout_stage pad_to(const char* name, uint32_t target) {
  // Both steps compare against the same absolute target, so a stage already past it adds nothing.
  // For example, with session_base 0 and next_sector 20, padding to 32 claims 12 sectors and
  // writes 12 zero sectors.
  return {name,
          [target](uint32_t) {
            if (next_sector < session_base + target) next_sector = session_base + target;
          },
          nullptr,
          [target](std::FILE* out) {
            if (sectors_written < session_base + target) write_zero_sectors(session_base + target - sectors_written, out);
          }};
}

layout_stage recognition_stage() {
  return {"UDF volume recognition area", [](uint32_t) { next_sector += kRecognitionSectors; }, nullptr,
          [](std::FILE* out) {
            std::vector<uint8_t> sectors(kRecognitionSectors * kSectorSize);
            for (uint32_t i = 0; i < kRecognitionSectors; i++) {
              fill_recognition_sector(sectors.data() + i * kSectorSize, int(i));
            }
            write_sectors(sectors, out);
          }};
}

void register_volume_stages() {
  // Every stage below is added at the place after the version block.
  auto register_stage = [](const layout_stage& stage) { add_stage(stage_place::after_version_block, stage); };
  register_stage(pad_to("UDF pad to sector 32 write", 32));
  register_stage({"UDF main seq",
                  [](uint32_t start) {
                    volume.main_seq_start = start;
                    next_sector += kSequenceSectors;
                  },
                  nullptr, write_sequence});
  register_stage({"UDF second seq",
                  [](uint32_t start) {
                    // The reserve sequence is a second copy, filled by the same write_sequence.
                    volume.reserve_seq_start = start;
                    next_sector += kSequenceSectors;
                  },
                  nullptr, write_sequence});
  register_stage({"UDF integ seq",
                  [](uint32_t start) {
                    volume.integrity_seq_start = start;
                    next_sector += kIntegritySectors;
                  },
                  nullptr,
                  [](std::FILE* out) {
                    take_time();
                    std::vector<uint8_t> sectors(kIntegritySectors * kSectorSize);
                    fill_integrity_sequence(sectors.data(), volume, sectors_written);
                    write_sectors(sectors, out);
                  }});
  register_stage(pad_to("UDF pad to sector 256", 256));
  register_stage({"UDF Anchor volume", [](uint32_t) { next_sector++; }, nullptr, write_anchor});
  register_stage({"UDF file set",
                  [](uint32_t start) {
                    volume.partition_start = start;
                    next_sector += kFileSetSectors;
                  },
                  nullptr,
                  [](std::FILE* out) {
                    take_time();
                    // The root's file entry sector is set by the size step of "UDF directory
                    // tree", which has run before any write step. It is stored relative to the
                    // partition start.
                    volume.root_icb = image_root->own_entry->udf_entry_sector - volume.partition_start;
                    std::vector<uint8_t> sectors(kFileSetSectors * kSectorSize);
                    fill_file_set(sectors.data(), volume);
                    write_sectors(sectors, out);
                  }});
  // A null file selects the size pass of directory_stage; a real file selects its write pass.
  register_stage({"UDF directory tree", [](uint32_t) { directory_stage(nullptr); }, nullptr, directory_stage});
  register_stage({"UDF file entries", [](uint32_t) { file_entry_stage(nullptr); }, nullptr, file_entry_stage});
}

layout_stage end_stage(bool pad) {
  if (!pad) {
    return {"UDF Anchor end volume",
            [](uint32_t start) {
              volume.partition_end = start;
              next_sector++;
            },
            nullptr, write_anchor};
  }
  return {"UDF Pad end",
          [](uint32_t start) {
            volume.partition_end = start;
            // This rounds the end to a multiple of 16 that lies 16 to 31 sectors past start. For
            // example, start 100 gives 131/16*16 = 128, and start 113 gives 144.
            next_sector = (start + 31) / 16 * 16;
          },
          nullptr,
          [](std::FILE* out) {
            uint32_t end = (volume.partition_end + 31) / 16 * 16;
            while (sectors_written < end) write_anchor(out);
          }};
}

}  // namespace

void register_udf_stages() {
  // Without settings.udf no UDF stage enters the chain.
  if (!settings.udf) return;
  add_stage(stage_place::after_terminator, recognition_stage());
  register_volume_stages();
  set_end_stage(end_stage(settings.pad));
}

}  // namespace udf
