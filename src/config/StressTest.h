// SPDX-License-Identifier: MIT
#pragma once

// One cycle of the configuration stress test: pause the reader, write the parameters, read them
// back, optionally reset the module's micro-controller, resume the reader. Its only output is a
// series of debug lines (level 2); the window's timer just calls RunStressTestStep.

#include "config/RadarParameterCommands.h"
#include "platform/device/RadarModule.h"

// The acquisition's reader thread, as the stress cycle pauses and resumes it.
class IStressReaderControl {
public:
    virtual ~IStressReaderControl() = default;
    // Raises the stop request and returns once the reader loop has ended.
    virtual void StopReader() = 0;
    // Clears the stop request and starts the reader thread again, as the acquisition started it.
    // The report stream is not restarted and the record file stays open.
    virtual void RestartReader() = 0;
};

struct StressTestContext {
    CRadarModule* Module = nullptr;  // none: the cycle does nothing
    int Connected = 0;
    int EngineeringMode = 0;
    int MCUResetEnable = 0;
    // The three parameter fields, read as signed integers at the moment the cycle runs.
    RadarScalarFields Fields{};
    // Gate count and sensitivities to write; a cycle without a set does nothing.
    const RadarParameterSet* Parameters = nullptr;
};

enum eSTRESS_STEP_RESULT {
    STRESS_STEP_SKIPPED = 0,  // not connected: nothing logged, nothing sent
    STRESS_STEP_DONE = 1,     // every step accepted
    STRESS_STEP_WRITE_CONFIG_FAILED = 2,
    STRESS_STEP_WRITE_SENSING_FAILED = 3,
    STRESS_STEP_READ_CONFIG_FAILED = 4,
};

// Runs one whole cycle on the calling thread. A refused step ends the cycle early with its
// failure line; command mode is left and the reader restarted either way. The engineering-mode
// command's and the MCU reset's results are ignored.
eSTRESS_STEP_RESULT RunStressTestStep(const StressTestContext& context,
                                      IStressReaderControl& reader);
