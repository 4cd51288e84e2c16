// The run sequence of one invocation.
#pragma once

/// Runs the whole program; returns the exit status (failures end the process).
int run_quorvel(int argc, char** argv);
