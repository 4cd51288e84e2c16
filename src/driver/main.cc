/*
 * Program entry point; passes its arguments to run_quorvel and returns its status.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return run_quorvel(argc, argv); }
