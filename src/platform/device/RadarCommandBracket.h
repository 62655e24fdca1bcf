#pragma once

#include "RadarDevice.h"
#include "RadarProtocol.h"

// One command exchange with the module: enters configuration mode and drops what was received
// when made, leaves configuration mode when destroyed, whichever way the commands ended. The
// results of the three bracket calls are not examined.
class CCommandBracket {
public:
    explicit CCommandBracket(OLVEK_RADAR_HANDLE h) : Handle(h) {
        Olvek_Interface_RadarDevice_StartCmdMode(Handle, radar_protocol::CmdModeTries,
                                                 radar_protocol::CmdModeTryTimeoutMs);
        Olvek_Interface_RadarDevice_CleanCmdBuffer(Handle, radar_protocol::CleanCmdBufferMs);
    }
    ~CCommandBracket() { Olvek_Interface_RadarDevice_StopCmdMode(Handle); }
    CCommandBracket(const CCommandBracket&) = delete;
    CCommandBracket& operator=(const CCommandBracket&) = delete;

private:
    OLVEK_RADAR_HANDLE Handle;
};
