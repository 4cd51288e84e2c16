// The run-wide values of the UDF bridge, filled by the size steps of its
// layout stages and read by their write steps.
#pragma once

#include "run/run_local.h"
#include "udf_format/udf_volume.h"

namespace udf {

/// Sectors, counters and identity recorded by the volume-level descriptors.
extern run_local<volume_values> volume;

}  // namespace udf
