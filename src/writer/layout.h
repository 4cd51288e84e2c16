// The layout chain: every piece of the image is a stage with a size step, a
// generate step and a write step. The sizing pass fixes every address before
// anything is written; the writing pass then writes strictly front to back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

inline constexpr uint32_t kSectorSize = 2048;

struct layout_stage {
  std::string name;
  std::function<void(uint32_t start)> size_step;
  std::function<void()> generate_step;
  std::function<void(std::FILE* out)> write_step;
};

// Sector counters, in absolute 2048-byte sectors.
extern uint32_t session_base;
extern uint32_t next_sector;
extern uint32_t sectors_written;
extern std::FILE* output_stream;

/// Appends a stage to the chain.
void register_stage(const layout_stage& stage);
std::vector<layout_stage>& layout_chain();
/// Runs the sizing pass and then the generating pass over the chain.
void run_sizing_and_generating();
/// Registers the end padding (when padding is on) and sizes it at once.
void register_end_stages();
/// Writes every stage in order, with the verbose progress lines.
void run_writing_pass();
/// Every write of image data goes through here (split output included).
void write_output(const void* buffer, size_t count, size_t item_size, std::FILE* stream);
/// Writes n zero sectors and counts them.
void write_zero_sectors(uint32_t n, std::FILE* out);
/// Sectors for a byte count, rounded up.
inline uint32_t sectors_for(uint64_t bytes) { return uint32_t((bytes + kSectorSize - 1) / kSectorSize); }

/// Stage "Initial Padbock": the 16-sector system area of the session.
layout_stage initial_pad_stage();
/// Stage "Ending pad block": 16 to 31 zero sectors ending on a multiple of 16.
layout_stage ending_pad_stage();
