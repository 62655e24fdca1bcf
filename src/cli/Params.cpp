// SPDX-License-Identifier: MIT
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/CliParams.h"
#include "config/RadarParameterCommands.h"

// Reads, writes and resets a module's parameters for the command line. Each command opens a
// connection, works on a RadarParameterSet and prints it as JSON on standard output only after
// success; errors go to standard error. A write merges the file's keys with the options, then
// WriteParamChanges reads the module's set, applies the changes and sends it. That function prints
// nothing and returns its error as text, so callers handling several ports can use it too.
bool ReadParametersOrReport(CRadarModule& module, RadarParameterSet& set) {
    const uint16_t status = ReadRadarParameters(module, set);
    if (status != 0) {
        std::fprintf(stderr, "kestro-cli: reading the parameters failed: %s\n",
                     DescribeCommandStatus(status).c_str());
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

// exitCode is set only on failure, so the caller gives it a starting value.
bool LoadParamsFile(const std::string& file, ParamChanges& changes, int& exitCode) {
    if (file.empty()) {
        return true;
    }
    std::string text, error;
    bool refused = false;
    if (!ReadSmallInputFile(file, kMaxInputFileBytes, text, error, refused)) {
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        // A file that was refused counts as wrong usage, like one that does not parse; other read
        // errors are plain failures.
        exitCode = refused ? kExitUsage : kExitFailure;
        return false;
    }
    // changes may already hold command-line options; the file's keys are parsed into the same
    // object.
    if (!ParamsFromJsonText(text, changes, error)) {
        std::fprintf(stderr, "kestro-cli: %s: %s\n", file.c_str(), error.c_str());
        exitCode = kExitUsage;
        return false;
    }
    return true;
}

// The early returns before the write leave written untouched, so a caller that passes it should
// initialise it. After DoNotFit, set may already contain changes that the module does not have.
ParamWriteResult WriteParamChanges(CRadarModule& module, const ParamChanges& changes,
                                   RadarParameterSet& set, std::string& error,
                                   RadarWriteResult* written) {
    // Start from the module's own parameters, so a partial change keeps the rest.
    const uint16_t status = ReadRadarParameters(module, set);
    if (status != 0) {
        error = "reading the parameters failed: " + DescribeCommandStatus(status);
        return ParamWriteResult::Failed;
    }
    // Saved before the changes are applied, because they may overwrite set.GateCount. If the
    // module has 9 gates and the changes ask for 14, the comparison below is 14 > 9 and the write
    // is refused; 7 passes this test.
    const int moduleGates = set.GateCount;
    if (!ApplyParamChanges(changes, set, error)) {
        return ParamWriteResult::DoNotFit;
    }
    // The module has no command to change its gate count: more gates would be refused half-way.
    if (set.GateCount > moduleGates) {
        error = "gate_count " + std::to_string(set.GateCount) + " is more than the module's " +
                std::to_string(moduleGates) + " gates";
        return ParamWriteResult::DoNotFit;
    }
    // The result is copied out before it is judged, so a failed write also tells the caller how
    // far it got.
    const RadarWriteResult result = WriteRadarParameters(module, set);
    if (written != nullptr) {
        *written = result;
    }
    // Has to be tested before the general failure below, which would otherwise report a set
    // refused by the check as a module failure.
    if (result.FailedStep == eRADAR_WRITE_STEP::Check) {
        error = DescribeWriteResult(result);
        return ParamWriteResult::DoNotFit;
    }
    if (!result) {
        error = "writing the parameters failed: " + DescribeWriteResult(result);
        return ParamWriteResult::Failed;
    }
    return ParamWriteResult::Written;
}

int RunParamsWrite(const std::string& port, int baud, const std::string& file,
                   const ParamChanges& options) {
    // The file is loaded before the port is opened, so a bad file is reported without contacting
    // the module.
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
    // Only Written leaves the switch for the printing below, which shows the set as sent, without
    // reading the module again.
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
    // The defaults are those of the module's own gate count, so it is read first; what is
    // printed is what it holds afterwards.
    RadarParameterSet set;
    if (!ReadParametersOrReport(module.Module(), set)) {
        return kExitFailure;
    }
    // Fills set with the defaults and returns the scalar fields, which the write below takes along
    // with the set.
    const RadarScalarFields fields = ResetRadarParameters(set, set.GateCount);
    if (const RadarWriteResult result = WriteRadarParameters(module.Module(), fields, set);
        !result) {
        std::fprintf(stderr, "kestro-cli: writing the default parameters failed: %s\n",
                     DescribeWriteResult(result).c_str());
        return kExitFailure;
    }
    // A fresh set, so the printed values come from the module and not from what was just sent. If
    // this second read fails, the command returns a failure although the defaults have already
    // been written.
    RadarParameterSet back;
    if (!ReadParametersOrReport(module.Module(), back)) {
        return kExitFailure;
    }
    COutput out;
    out.Printf("%s\n", ParamsToJsonText(back).c_str());
    return out.Finish();
}
