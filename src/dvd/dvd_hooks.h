// The DVD-Video layout on the run's extension points: the files of the
// root's VIDEO_TS directory get DVD weights in the scan, and the files of a
// directory chain holding VIDEO_TS get the gaps their IFO files announce.
#pragma once

namespace dvd {

/// Registers the weight and the padding of a DVD-Video image for this run
/// (the driver calls it at the start of a -dvd-video run).
void attach_to_run();

}  // namespace dvd
