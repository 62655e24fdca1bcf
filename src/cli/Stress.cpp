// SPDX-License-Identifier: MIT
#include <cstdio>
#include <map>

#include "cli/CliCommon.h"
#include "cli/CliParams.h"
#include "config/StressTest.h"
#include "platform/common/DbgOutput.h"
#include "session/AcquisitionSession.h"
#include "session/SessionStressReader.h"

namespace {

// The length is given, so the line is written by count and needs no closing zero. stderr keeps
// these lines apart from the result line.
int PrintLine(void*, int, const char* line, int length) {
    std::fwrite(line, 1, static_cast<size_t>(length), stderr);
    return length;
}

}  // namespace

// Reads the parameters once, runs up to cycles steps on the live session, and prints one line of
// counts. The exit status is a failure if any step failed; an early stop alone does not make it
// one.
int RunStress(const std::string& port, int baud, int cycles, int intervalMs, bool mcuReset,
              bool engineering, bool verbose) {
    CAcquisitionSession session;
    if (!OpenSessionOrReport(session, port, baud)) {
        return kExitFailure;
    }
    // The cycle writes back what the module holds, so an endurance run changes nothing.
    RadarParameterSet set;
    if (!ReadParametersOrReport(session.Module(), set)) {
        return kExitFailure;
    }
    if (verbose) {
        DbgOutputSetTimeType(1);
        DbgOutputAddCallback(&PrintLine, nullptr);
    }

    LiveOptions options;
    options.EngineeringMode = engineering;
    session.StartLive(options);

    StressTestContext context;
    // context holds pointers to the session's module and to set, so both must live as long as the
    // steps run.
    context.Module = &session.Module();
    context.Connected = 1;
    context.EngineeringMode = engineering ? 1 : 0;
    context.MCUResetEnable = mcuReset ? 1 : 0;
    context.Fields = GetScalarFields(set);
    context.Parameters = &set;

    std::map<eSTRESS_STEP_RESULT, int> failures;
    int run = 0;
    for (; run < cycles; ++run) {
        // The wait comes before each step, and a stop during it ends the loop before run is
        // raised, so run counts finished cycles only.
        if (!SleepUnlessInterrupted(intervalMs)) {
            break;
        }
        CSessionStressReader reader(session);
        const eSTRESS_STEP_RESULT result = RunStressTestStep(context, reader);
        if (result != STRESS_STEP_DONE) {
            ++failures[result];
        }
    }
    session.Stop();
    // The callback is removed after Stop(), so lines printed while stopping still appear.
    if (verbose) {
        DbgOutputDelCallback(&PrintLine);
    }
    int failed = 0;
    for (const auto& f : failures) {
        // Sums each kind of failure, including kinds the line below does not name, so failed can
        // be more than the three named counts together.
        failed += f.second;
    }
    COutput out;
    out.Printf("cycles=%d failed=%d write_config=%d write_sensing=%d read_config=%d reports=%llu\n",
               run, failed, failures[STRESS_STEP_WRITE_CONFIG_FAILED],
               failures[STRESS_STEP_WRITE_SENSING_FAILED], failures[STRESS_STEP_READ_CONFIG_FAILED],
               static_cast<unsigned long long>(session.Reports()));
    return out.Finish(failed == 0 ? kExitOk : kExitFailure);
}
