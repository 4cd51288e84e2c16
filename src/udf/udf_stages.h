// The layout stages of the UDF bridge, registered at their places in the
// chain while UDF is on.
#pragma once

namespace udf {

/// While UDF is on: "UDF volume recognition area" after the set terminator;
/// after the version block the padding to sector 32, the two volume
/// descriptor sequences, the integrity sequence, the padding to sector 256,
/// the anchor, the file set, the directories and the file entries; and
/// instead of the ending pad block "UDF Pad end" (with padding) or "UDF
/// Anchor end volume".
void register_udf_stages();

}  // namespace udf
