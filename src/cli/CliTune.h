// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// tune --from FILE: proposals from a recording, as parameter JSON keys, table on standard error.
int RunTuneFromFile(const std::string& file, int margin);
// tune --port: learns for seconds in engineering mode, prints the module's whole parameter set
// with the proposals in place, and with apply writes it and reads it back.
int RunTuneLive(const std::string& port, int baud, double seconds, int margin, bool apply);
