// The sector count of the image as the run reports it: the verbose line of
// the file stage and the answer of -print-size. The count is unsigned: an
// image of 2^31 sectors or more is still a valid 32-bit count.
#pragma once

#include <cstdint>
#include <cstdio>

/// "Total extents scheduled to be written = N\n" on the diagnostic stream.
void print_scheduled_extents(uint32_t sectors);
/// The -print-size answer: the sector count alone on one line of `out`.
void print_sector_count(uint32_t sectors, std::FILE* out);
