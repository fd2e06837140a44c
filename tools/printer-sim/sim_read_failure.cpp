/*
 * Why a file could not be read, as the C runtime says it: the simulator's
 * plan asks this (readFailure, sim_plan.h) wherever no platform of its own
 * says more, in the host's tests and tools. The simulator links
 * sim_read_failure_win.cpp in its place.
 */
#include "sim_plan.h"

std::string readFailure(int error) { return errnoWords(error); }
