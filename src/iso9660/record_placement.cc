/*
 * Directory records and continuation parts move to the next sector boundary first whenever
 * moves_to_next_sector says they would reach the end of the current sector.
 */
#include "iso9660/record_placement.h"

uint32_t put_directory_record(byte_sink& sink, const uint8_t* record, uint32_t length) {
  if (moves_to_next_sector(sink.position(), length)) sink.align(placement::kSectorBytes);
  uint32_t at = sink.position();
  sink.put(record, length);
  return at;
}

uint32_t reserve_continuation_part(byte_sink& sink, uint32_t length) {
  if (moves_to_next_sector(sink.position(), length)) sink.align(placement::kSectorBytes);
  uint32_t at = sink.reserve(length);
  // An odd-length part gets a pad byte, so the next part starts at an even offset.
  sink.align(2);
  return at;
}
