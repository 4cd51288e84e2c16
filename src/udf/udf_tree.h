// The UDF view of the image tree: a file entry for every directory, followed
// by its file identifier descriptors, and a file entry for every file. Names,
// visibility and order are the Joliet ones; file entries point at the data
// of the ISO 9660 records.
#pragma once

#include <cstdio>

namespace udf {

/// "UDF directory tree": with out null, gives every directory its file entry
/// sector through next_sector (size step); otherwise writes them (the same
/// walk, so that the sectors claimed and written agree).
void directory_stage(std::FILE* out);
/// "UDF file entries": the same for the file entries of all files.
void file_entry_stage(std::FILE* out);

}  // namespace udf
