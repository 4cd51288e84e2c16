#include "run/run_state.h"

#include "run/source_fs.h"

run_state the_run;

void reset_run() { the_run = run_state{}; }

source_fs& run_fs() { return the_run.fs != nullptr ? *the_run.fs : platform_source_fs(); }

time_t run_time() { return the_run.clock ? the_run.clock() : std::time(nullptr); }
