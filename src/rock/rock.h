// Rock Ridge (SUSP/RRIP) areas of directory records and the extension record.
#pragma once

#include <sys/stat.h>

#include <cstdint>

struct image_entry;
struct record_parts;

// Requests passed to generate_rr_area.
inline constexpr int RR_REQ_RE = 1;
inline constexpr int RR_REQ_PL = 2;
inline constexpr int RR_REQ_CL = 4;
inline constexpr int RR_REQ_CE = 8;
inline constexpr int RR_REQ_SP = 16;

/// Builds the entry's SUSP area from the lstat-side status (mode, links,
/// owner, group, device, times; the type decides SL and PN). source_path is
/// only read for a link target or a compression header; name is the
/// source_name. Sets rr_area, rr_area_size, rr_record_size; returns the size.
uint32_t generate_rr_area(const char* source_path, const char* name, image_entry* entry,
                          const struct stat* stat_status, const struct stat* lstat_status, int requests);

/// The extension record sector (2048 bytes) and its length.
struct extension_record {
  uint8_t sector[2048];
  uint32_t length;
};
/// Builds the ER record; a total above 2048 bytes is fatal.
const extension_record* make_extension_record(const char* identifier, const char* descriptor,
                                              const char* source);
/// The record built by make_extension_record, or null when Rock Ridge is off.
const extension_record* current_extension_record();

/// First SUSP entry with the two signature letters in an area, or null.
uint8_t* find_susp_entry(uint8_t* area, uint32_t size, const char* signature);
/// Writes n into the link count of the record's first PX entry.
void set_link_count(record_parts* entry, uint32_t n);
/// Adds 1 to the link count of the record's first PX entry.
void bump_link_count(record_parts* entry);
