// The layout stages of the UDF bridge, registered at their places in the
// chain while UDF is on.
#pragma once

struct layout_stage;

namespace udf {

/// "UDF volume recognition area": right after the set terminator.
void register_recognition_stage();
/// The stages after the version block: padding, the two volume descriptor
/// sequences, the integrity sequence, padding to sector 256, the anchor, the
/// file set, the directories and the file entries.
void register_volume_stages();
/// The last stage when UDF is on: "UDF Pad end" (with padding) or "UDF
/// Anchor end volume"; its size step must run at once.
layout_stage end_stage(bool pad);

}  // namespace udf
