// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "config/StressTest.h"
#include "session/AcquisitionSession.h"

// The stress cycle's reader control over a session: StopReader takes a command pause, and
// RestartReader (or the end of this object, whatever happened in between) ends it.
class CSessionStressReader final : public IStressReaderControl {
public:
    explicit CSessionStressReader(CAcquisitionSession& session) : Session(session) {}
    void StopReader() override { Pause.emplace(Session.PauseForCommand()); }
    void RestartReader() override { Pause.reset(); }

private:
    CAcquisitionSession& Session;
    std::optional<CAcquisitionSession::CommandPause> Pause;
};
