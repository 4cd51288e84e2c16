// Identical contents stored once (-optimize): during file placement every
// file whose data equals the data of a file placed before it points at that
// file's extent instead of getting sectors of its own.
#pragma once

#include <cstdint>

struct image_entry;

/// Files digested so far in this run (the progress count).
extern int digest_count;

/// Makes the digest cache before the layout stages and joins file placement
/// (content_sharing); without memory for the cache the run ends with status 1.
void dedup_begin();
/// Releases the cache, forgets the sharing entries and leaves file placement.
void dedup_end();

/// The hook in file placement, for a file entry with a source path. True when
/// it finished the entry: an empty file (extent at the current end, as
/// without sharing) or a file whose content is already placed (extent and
/// length of the holder). False lets normal placement go on; the entry is
/// then already the holder of its content.
bool share_identical_content(image_entry* entry);

/// After the pending files moved (sorted placement): every sharing entry
/// takes its holder's new start sector.
void repoint_content_sharers();
