#pragma once

#include <string>
#include <vector>

#include "ParameterJson.h"
#include "RadarDevice.h"

struct RadarParameterSet;

// Reads the module's parameters, or prints why not to standard error.
bool ReadParametersOrReport(OLVEK_RADAR_HANDLE h, RadarParameterSet& set);

int RunParamsRead(const std::string& port, int baud);
int RunParamsWrite(const std::string& port, int baud, const std::string& file,
                   const ParamChanges& options);
int RunParamsReset(const std::string& port, int baud);
int RunStress(const std::string& port, int baud, int cycles, int intervalMs, bool mcuReset,
              bool engineering, bool verbose);
