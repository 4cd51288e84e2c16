// The run-wide values of the UDF bridge, filled by the size steps of its
// layout stages and read by their write steps.
#pragma once

#include "udf_format/udf_volume.h"

namespace udf {

/// Sectors, counters and identity recorded by the volume-level descriptors.
extern volume_values volume;

}  // namespace udf
