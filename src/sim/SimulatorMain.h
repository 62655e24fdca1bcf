// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>

#include "sim/SimulatedModule.h"

// Runs a simulated module for the command line: prints the port's path on one line to out,
// then serves until SIGINT or SIGTERM (or until the module vanishes by its options) and cleans
// up its link and announcement. With ReturnAfterMs, a module that vanished comes back that long
// after on the same port name, as often as it vanishes. Returns 0, or 1 when the module could not
// start (reason on standard error). The calling thread's SIGINT and SIGTERM are blocked while it
// runs.
int RunSimulatorCommand(const SimOptions& options, std::ostream& out);
