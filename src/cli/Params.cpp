// SPDX-License-Identifier: MIT
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/CliParams.h"
#include "config/RadarParameterCommands.h"

bool ReadParametersOrReport(CRadarModule& module, RadarParameterSet& set) {
    const uint16_t status = ReadRadarParameters(module, set);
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
    if (!ReadParametersOrReport(module.Module(), set)) {
        return kExitFailure;
    }
    COutput out;
    out.Printf("%s\n", ParamsToJsonText(set).c_str());
    return out.Finish();
}

bool LoadParamsFile(const std::string& file, ParamChanges& changes, int& exitCode) {
    if (file.empty()) {
        return true;
    }
    std::string text, error;
    bool refused = false;
    if (!ReadSmallInputFile(file, kMaxInputFileBytes, text, error, refused)) {
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        exitCode = refused ? kExitUsage : kExitFailure;
        return false;
    }
    if (!ParamsFromJsonText(text, changes, error)) {
        std::fprintf(stderr, "kestro-cli: %s: %s\n", file.c_str(), error.c_str());
        exitCode = kExitUsage;
        return false;
    }
    return true;
}

ParamWriteResult WriteParamChanges(CRadarModule& module, const ParamChanges& changes,
                                   RadarParameterSet& set, std::string& error) {
    // Start from the module's own parameters, so a partial change keeps the rest.
    const uint16_t status = ReadRadarParameters(module, set);
    if (status != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "reading the parameters failed (status 0x%04X)", status);
        error = text;
        return ParamWriteResult::Failed;
    }
    if (!ApplyParamChanges(changes, set, error)) {
        return ParamWriteResult::DoNotFit;
    }
    if (!WriteRadarParameters(module, set)) {
        error = "the module did not accept the parameters";
        return ParamWriteResult::Failed;
    }
    return ParamWriteResult::Written;
}

int RunParamsWrite(const std::string& port, int baud, const std::string& file,
                   const ParamChanges& options) {
    ParamChanges changes = options;
    int status = kExitOk;
    if (!LoadParamsFile(file, changes, status)) {
        return status;
    }
    CModuleConnection module;
    if (!module.OpenOrReport(port, baud)) {
        return kExitFailure;
    }
    RadarParameterSet set;
    std::string error;
    switch (WriteParamChanges(module.Module(), changes, set, error)) {
        case ParamWriteResult::Written:
            break;
        case ParamWriteResult::DoNotFit:
            std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
            return kExitUsage;
        case ParamWriteResult::Failed:
            std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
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
    if (!WriteRadarParameters(module.Module(), fields, set)) {
        std::fprintf(stderr, "kestro-cli: the module did not accept the default parameters\n");
        return kExitFailure;
    }
    COutput out;
    out.Printf("%s\n", ParamsToJsonText(set).c_str());
    return out.Finish();
}
