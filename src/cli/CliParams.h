#pragma once

#include <optional>
#include <string>
#include <vector>

#include "RadarDevice.h"

struct RadarParameterSet;

// Parameter values a user asked to change; the others keep the module's values.
struct ParamChanges {
    std::optional<int> GateCount;
    std::optional<int> FarthestMovingGate;
    std::optional<int> FarthestMotionlessGate;
    std::optional<int> NoOneDelay;
    std::optional<std::vector<int>> MovingSensitivity;
    std::optional<std::vector<int>> MotionlessSensitivity;
};

// Reads the keys of the parameter JSON into changes (given keys override).
bool ParamsFromJsonText(const std::string& text, ParamChanges& changes, std::string& error);
// Applies changes to set, checking that they fit together; set is untouched on failure.
bool ApplyParamChanges(const ParamChanges& changes, RadarParameterSet& set, std::string& error);
std::string ParamsToJsonText(const RadarParameterSet& set);
// Reads the module's parameters, or prints why not to standard error.
bool ReadParametersOrReport(OLVEK_RADAR_HANDLE h, RadarParameterSet& set);

int RunParamsRead(const std::string& port, int baud);
int RunParamsWrite(const std::string& port, int baud, const std::string& file,
                   const ParamChanges& options);
int RunParamsReset(const std::string& port, int baud);
int RunStress(const std::string& port, int baud, int cycles, int intervalMs, bool mcuReset,
              bool engineering, bool verbose);
