// Identical contents stored once (-optimize): during file placement every
// file whose data equals the data of a file placed before it points at that
// file's extent instead of getting sectors of its own.
#pragma once

#include <cstdint>

#include "run/run_local.h"

struct image_entry;

/// Files digested so far in this run (the progress count).
extern run_local<int> digest_count;

/// Makes the digest cache before the layout stages and adds the content
/// finder to file placement; without memory for the cache the run ends with
/// status 1.
void dedup_begin();
/// Releases the cache.
void dedup_end();

/// The content finder of file placement, for a file entry with data: the
/// entry that already holds the same content (placement then makes this
/// entry share it), or null, after which the entry is placed normally as the
/// holder of its content. Entries without a source path are never digested.
image_entry* find_content_owner(image_entry* entry);
