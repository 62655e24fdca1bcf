#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "CliCommon.h"
#include "CliParams.h"
#include "RadarParameterCommands.h"

bool ReadParametersOrReport(OLVEK_RADAR_HANDLE h, RadarParameterSet& set) {
    const uint16_t status = ReadRadarParameters(h, set);
    if (status != 0) {
        std::fprintf(stderr, "kestro-cli: reading the parameters failed (status 0x%04X)\n", status);
        return false;
    }
    return true;
}

int RunParamsRead(const std::string& port, int baud) {
    CModuleConnection module;
    if (!module.OpenOrReport(port, baud)) {
        return kExitFailure;
    }
    RadarParameterSet set;
    if (!ReadParametersOrReport(module.Handle(), set)) {
        return kExitFailure;
    }
    COutput out;
    out.Printf("%s\n", ParamsToJsonText(set).c_str());
    return out.Finish();
}

int RunParamsWrite(const std::string& port, int baud, const std::string& file,
                   const ParamChanges& options) {
    ParamChanges changes = options;
    if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kestro-cli: cannot open %s\n", file.c_str());
            return kExitFailure;
        }
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        std::string error;
        if (!ParamsFromJsonText(text, changes, error)) {
            std::fprintf(stderr, "kestro-cli: %s: %s\n", file.c_str(), error.c_str());
            return kExitUsage;
        }
    }
    CModuleConnection module;
    if (!module.OpenOrReport(port, baud)) {
        return kExitFailure;
    }
    // Start from the module's own parameters, so a partial change keeps the rest.
    RadarParameterSet set;
    if (!ReadParametersOrReport(module.Handle(), set)) {
        return kExitFailure;
    }
    std::string error;
    if (!ApplyParamChanges(changes, set, error)) {
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        return kExitUsage;
    }
    if (!WriteRadarParameters(module.Handle(), set)) {
        std::fprintf(stderr, "kestro-cli: the module did not accept the parameters\n");
        return kExitFailure;
    }
    COutput out;
    out.Printf("%s\n", ParamsToJsonText(set).c_str());
    return out.Finish();
}

int RunParamsReset(const std::string& port, int baud) {
    CModuleConnection module;
    if (!module.OpenOrReport(port, baud)) {
        return kExitFailure;
    }
    RadarParameterSet set;
    const RadarScalarFields fields = ResetRadarParameters(set);
    if (!WriteRadarParameters(module.Handle(), fields, set)) {
        std::fprintf(stderr, "kestro-cli: the module did not accept the default parameters\n");
        return kExitFailure;
    }
    COutput out;
    out.Printf("%s\n", ParamsToJsonText(set).c_str());
    return out.Finish();
}
