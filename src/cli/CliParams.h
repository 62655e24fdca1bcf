// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "config/ParameterJson.h"
#include "platform/device/RadarModule.h"

struct RadarParameterSet;

// Reads the module's parameters, or prints why not to standard error.
bool ReadParametersOrReport(CRadarModule& module, RadarParameterSet& set);

// Reads a parameter file's keys into changes; false (the reason printed, exitCode set) when it
// cannot be read or holds what is not a parameter. An empty name changes nothing.
bool LoadParamsFile(const std::string& file, ParamChanges& changes, int& exitCode);

enum class ParamWriteResult { Written, DoNotFit, Failed };
// Reads the module's set, applies changes and writes it: set holds what was written. DoNotFit:
// the changes do not go with the module's set (error says why; nothing was sent); Failed: the
// module failed (error says at which step and gate, and what reached the module). written, when
// given, receives how far the write got.
ParamWriteResult WriteParamChanges(CRadarModule& module, const ParamChanges& changes,
                                   RadarParameterSet& set, std::string& error,
                                   RadarWriteResult* written = nullptr);

int RunParamsRead(const std::string& port, int baud);
int RunParamsWrite(const std::string& port, int baud, const std::string& file,
                   const ParamChanges& options);
int RunParamsReset(const std::string& port, int baud);
int RunStress(const std::string& port, int baud, int cycles, int intervalMs, bool mcuReset,
              bool engineering, bool verbose);
