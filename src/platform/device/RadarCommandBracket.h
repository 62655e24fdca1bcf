// SPDX-License-Identifier: MIT
#pragma once

#include "platform/device/RadarModule.h"
#include "platform/device/RadarProtocol.h"

// One command exchange with the module: enters configuration mode and drops what was received
// when made, leaves configuration mode when destroyed, whichever way the commands ended. The
// results of the three bracket calls are not examined.
class CCommandBracket {
public:
    explicit CCommandBracket(CRadarModule& module) : Module(module) {
        Module.StartCmdMode(radar_protocol::CmdModeTries, radar_protocol::CmdModeTryTimeoutMs);
        Module.CleanCmdBuffer(radar_protocol::CleanCmdBufferMs);
    }
    ~CCommandBracket() { Module.StopCmdMode(); }
    CCommandBracket(const CCommandBracket&) = delete;
    CCommandBracket& operator=(const CCommandBracket&) = delete;

private:
    CRadarModule& Module;
};
