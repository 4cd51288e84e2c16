/*
 * Prints a sector count, as unsigned, either verbosely to diagnostics or bare to a stream.
 */
#include "writer/size_report.h"

#include "diag/diag.h"

void print_scheduled_extents(uint32_t sectors) {
  diag_printf("Total extents scheduled to be written = %u\n", unsigned(sectors));
}

void print_sector_count(uint32_t sectors, std::FILE* out) { std::fprintf(out, "%u\n", unsigned(sectors)); }
