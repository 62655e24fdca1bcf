// SPDX-License-Identifier: MIT
#pragma once

#include "platform/device/RadarModule.h"
#include "platform/device/RadarProtocol.h"

// One command exchange with the module: enters configuration mode and drops what was received
// when made, leaves configuration mode when destroyed, whichever way the commands ended. The
// commands run whatever the bracket calls answered; Entered only helps to word a failure.
class CCommandBracket {
public:
    explicit CCommandBracket(CRadarModule& module) : Module(module) {
        EnteredConfig =
            Module.StartCmdMode(radar_protocol::CmdModeTries, radar_protocol::CmdModeTryTimeoutMs);
        Module.CleanCmdBuffer(radar_protocol::CleanCmdBufferMs);
    }
    bool Entered() const { return EnteredConfig; }
    ~CCommandBracket() { Module.StopCmdMode(); }
    CCommandBracket(const CCommandBracket&) = delete;
    CCommandBracket& operator=(const CCommandBracket&) = delete;

private:
    CRadarModule& Module;
    bool EnteredConfig = false;
};
