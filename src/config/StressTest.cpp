// SPDX-License-Identifier: MIT
#include "config/StressTest.h"

#include <cstdint>

#include "platform/common/DbgOutput.h"
#include "platform/device/RadarCommandBracket.h"

namespace {

using radar_protocol::CommandTimeoutMs;

// Steps 4 to 10 of a cycle: everything between entering and leaving command mode.
eSTRESS_STEP_RESULT RunCommands(const StressTestContext& context) {
    // Both pointers are dereferenced unchecked; RunStressTestStep has already turned null ones
    // away.
    CRadarModule& module = *context.Module;
    const RadarParameterSet& set = *context.Parameters;

    const uint16_t mode =
        context.EngineeringMode != 0 ? RADAR_CMD_ENGINEERING_ON : RADAR_CMD_ENGINEERING_OFF;
    module.SendCommand(mode, {}, CRadarModule::StatusWord, CommandTimeoutMs);

    DbgOutputA(2, "WriteConfig ...\r\n");
    // Words and values pair up by position, so both arrays must keep the same order: moving gate,
    // motionless gate, delay.
    const uint16_t words[3] = {0x0000, 0x0001, 0x0002};
    const int32_t values[3] = {context.Fields.FarthestMovingGate,
                               context.Fields.FarthestMotionlessGate, context.Fields.NoOneDelay};
    if (!module.SetParameter(RADAR_CMD_SET_MAX_GATE_AND_DELAY, words, values, CommandTimeoutMs)) {
        DbgOutputA(2, "WriteConfig Failed\r\n");
        return STRESS_STEP_WRITE_CONFIG_FAILED;
    }

    DbgOutputA(2, "WriteSensing ...\r\n");
    // Relies on the command bracket that RunStressTestStep holds open, since this call opens none.
    if (!WriteGateSensitivities(module, set.GateCount, set.MovingSensitivity,
                                set.MotionlessSensitivity)) {
        DbgOutputA(2, "WriteSensing Failed\r\n");
        return STRESS_STEP_WRITE_SENSING_FAILED;
    }

    DbgOutputA(2, "ReadConfig ...\r\n");
    // The values read back are only checked for form; the record's arrays go with it.
    RadarReadParameterResult readBack{};
    // The checker fills readBack while the command runs, so the record has to outlive this call.
    const uint16_t status = module.SendCommand(RADAR_CMD_READ_PARAMETERS, {},
                                               ReadParameterChecker(readBack), CommandTimeoutMs);
    if (status != 0) {
        DbgOutputA(2, "ReadConfig Failed\r\n");
        return STRESS_STEP_READ_CONFIG_FAILED;
    }

    if (context.MCUResetEnable != 0) {
        DbgOutputA(2, "MCUReset ...\r\n");
        // Comes last, so a reset cannot disturb the write and read steps; a failure in one of
        // those returns before reaching it.
        module.SendCommandNoAck(RADAR_CMD_MCU_RESET, {});
    }
    return STRESS_STEP_DONE;
}

}  // namespace

eSTRESS_STEP_RESULT RunStressTestStep(const StressTestContext& context,
                                      IStressReaderControl& reader) {
    // Tested before the reader is stopped, so a skipped cycle leaves a running acquisition alone.
    if (context.Connected == 0 || context.Module == nullptr || context.Parameters == nullptr) {
        return STRESS_STEP_SKIPPED;
    }
    DbgOutputA(2, "Stress Test Once ... \r\n");

    // The device library never serves reads and commands at once, so the reader pauses first.
    reader.StopReader();
    eSTRESS_STEP_RESULT result = STRESS_STEP_DONE;
    {
        // The inner scope ends the bracket before RestartReader, whichever way RunCommands
        // returned. Without it, the bracket would last until the function returns and overlap the
        // restarted reader.
        CCommandBracket bracket(*context.Module);
        result = RunCommands(context);
    }
    reader.RestartReader();
    return result;
}
