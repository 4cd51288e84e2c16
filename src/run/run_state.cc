/*
 * Owns the one run object and a doubly linked list of every run_local. reset_run() replaces the
 * object and walks the list, making each value fresh. begin_fresh_run() carries the file system,
 * clock and test seams across that reset.
 */
#include "run/run_state.h"

#include "diag/run_clock.h"

#include "run/extension_points.h"
#include "run/run_local.h"
#include "run/source_fs.h"

run_state the_run;

namespace {

// The run_locals of the process, in a list through themselves: entering one
// takes no memory, so none can fail.
run_local_base*& run_locals() {
  // A function-local static is ready even when a global run_local in another translation unit is
  // built first.
  static run_local_base* first = nullptr;
  return first;
}

}  // namespace

// The new value goes in front of the list, taking the old head as its next.
run_local_base::run_local_base(fresh_function make_fresh) : make_fresh_(make_fresh), next_(run_locals()) {
  if (next_ != nullptr) next_->previous_ = this;
  run_locals() = this;
}

run_local_base::~run_local_base() {
  // With no previous, this value is the head, so the head moves to its next.
  if (previous_ != nullptr) {
    previous_->next_ = next_;
  } else {
    run_locals() = next_;
  }
  if (next_ != nullptr) next_->previous_ = previous_;
}

void run_local_base::make_all_fresh() {
  for (run_local_base* local = run_locals(); local != nullptr; local = local->next_) local->make_fresh_(*local);
}

void reset_run() {
  // Assigning a fresh run_state also clears fs and clock, so run_fs() and run_time() fall back to
  // the platform.
  the_run = run_state{};
  run_local_base::make_all_fresh();
}

void begin_fresh_run() {
  source_fs* fs = the_run.fs;
  std::function<time_t()> clock = std::move(the_run.clock);
  // run_hooks is itself a run_local, so its seams must be moved out before the reset clears them.
  test_seams seams = std::move(run_hooks.seams);
  reset_run();
  the_run.fs = fs;
  the_run.clock = std::move(clock);
  run_hooks.seams = std::move(seams);
}

source_fs& run_fs() { return the_run.fs != nullptr ? *the_run.fs : platform_source_fs(); }

time_t run_time() { return the_run.clock ? the_run.clock() : source_date_or_now(); }
