#include "run/run_state.h"

run_state the_run;

void reset_run() { the_run = run_state{}; }
