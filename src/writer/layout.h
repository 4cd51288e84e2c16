// The layout chain: every piece of the image is a stage with a size step, a
// generate step and a write step, added at a named place of the chain (see
// stage_place). The sizing pass fixes every address before anything is
// written; the writing pass then writes strictly front to back and checks
// after each stage that it wrote exactly the sectors it reserved.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "diag/fault.h"
#include "iso9660/byte_sink.h"
#include "run/run_state.h"

/// Adds a stage at a place of the chain (after the stages already there).
void add_stage(stage_place place, const layout_stage& stage);
/// Sets the stage sized at once after the generating pass ("Ending pad block"
/// by default when padding is on; UDF puts its own end there), or none.
void set_end_stage(std::optional<layout_stage> stage);
/// The chain in image order (filled by run_sizing_and_generating).
std::vector<chained_stage>& layout_chain();
/// A stage step that cannot go on gives its fault here and returns; the pass
/// running the step stops after it and returns the first fault given. A
/// failed write of the image is such a fault too.
void fail_stage(fault f);
/// True once a step or a write of the image failed in this run: write_output
/// writes nothing more, and a step should return without further work.
bool stage_failed();
/// The first fault given in this run, if any (what the pass returns).
maybe_fault first_stage_fault();
/// Gives the fault of a step's operation to fail_stage; true when there is
/// none.
bool stage_ok(maybe_fault result);
/// Orders the added stages by place, then runs the sizing pass and the
/// generating pass over them; the first fault of a step ends the passes.
maybe_fault run_sizing_and_generating();
/// Appends the end stage and the tail stages, each sized at once.
maybe_fault register_end_stages();
/// Writes every stage in order, with the verbose progress lines; the fault
/// of a stage (a failed write among them) ends the pass, and so does a stage
/// that wrote other than what it reserved (every later address would be
/// wrong). The stages of the system area are checked like every other;
/// "Initial Padbock" fills the system area up to its 16 sectors.
maybe_fault run_writing_pass();
/// Every write of image data goes through here (split output included); it
/// adds the sectors written to sectors_written, so callers never do. A write
/// that fails (or a split piece that cannot be opened) is the fault of the
/// stage writing; after a fault nothing more is written.
void write_output(const void* buffer, size_t count, size_t item_size, std::FILE* stream);
/// Writes n zero sectors.
void write_zero_sectors(uint32_t n, std::FILE* out);
/// The write step of `stage` stored the bytes of one structure (a directory)
/// into `sink`: when they are not the `counted` bytes of its size step, the
/// stage fails with a fault naming the stage and both numbers, and the
/// result is false.
bool check_stored_bytes(const char* stage, const storing_sink& sink, uint64_t counted);
/// Copies whole sectors of an open file into the output inside the kernel
/// (a plain file, a pipe or a device), calling progress(sectors) after each
/// piece.
/// Returns the bytes copied (a multiple of the sector size); 0 when the fast
/// way is not available, and the caller copies through write_output.
uint64_t copy_whole_sectors_in_kernel(int fd, uint64_t size, std::FILE* out,
                                      const std::function<void(uint32_t sectors)>& progress);
/// The sector count sectors after start. An image ends before sector 2^32
/// (sector numbers are 32 bits wide): a sum that would pass the last sector
/// number fails the stage (status 255, "The image of N sectors does not fit
/// after the session start S: ...") and gives the last sector number instead
/// of wrapping round. The sizing and generating passes check each stage the
/// same way.
uint32_t sector_after(uint32_t start, uint64_t sectors);
/// Moves next_sector on by sectors, checked as sector_after.
inline void advance_next_sector(uint64_t sectors) { next_sector = sector_after(next_sector, sectors); }
/// Sectors for a byte count, rounded up.
inline uint32_t sectors_for(uint64_t bytes) { return uint32_t((bytes + kSectorSize - 1) / kSectorSize); }

/// Stage "Initial Padbock": the 16-sector system area of the session.
layout_stage initial_pad_stage();
/// Stage "Ending pad block": 16 to 31 zero sectors ending on a multiple of 16.
layout_stage ending_pad_stage();
