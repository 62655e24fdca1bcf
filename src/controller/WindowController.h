// SPDX-License-Identifier: MIT
#pragma once

// CWindowController: what the main window does and shows, without a widget. It owns the
// acquisition session, the parameter set and the presenter, and derives every state the window
// shows (connected, streaming, replaying, the link's trouble, the report on show, which controls
// may be used) from the session's state and the events it has taken, so the window keeps no copy
// that could disagree with the session. The window turns clicks into calls, renders what the
// queries answer, and words it in its language.
//
// One thread (the window's) calls everything; the wake-up given at construction is called on the
// reader thread when the session has events, and should post a call to TakeEvents().

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/RadarParameterCommands.h"
#include "config/StressTest.h"
#include "session/AcquisitionSession.h"
#include "session/TargetPresenter.h"

// Which of the window's controls may be used now, and what the two toggling buttons say.
struct WindowControls {
    bool Connect = true;
    bool Start = false;
    bool StartStops = false;  // Start reads "Stop"
    bool Replay = true;
    bool ReplayStops = false;  // Replay reads "Stop"
    bool Engineering = true;
    bool Parameters = false;  // the fields, Read, Config, Reset and Sens.
    bool Apply = false;
    bool SaveData = false;
    bool SavePath = false;  // the path field and Browse
    bool Profile = true;
    friend bool operator==(const WindowControls&, const WindowControls&) = default;
};

// What the target box shows.
struct TargetDisplay {
    enum class Kind {
        // No report stands: not connected, not streaming, stopped, ended, or the link came
        // back and no report followed yet (View: the last one, or an empty one).
        NoReport,
        Report,    // the fields of the report on show
        LinkLost,  // why the module went away, and what comes next
    };
    Kind What = Kind::NoReport;
    TargetView View;     // Report, NoReport
    RadarLinkLoss Loss;  // LinkLost
    // LinkLost during an acquisition: the session waits for the port (WaitingForPort) or it
    // cannot come back under its name (PortWillNotReturn); neither for a port lost while idle.
    bool WaitingForPort = false;
    bool PortWillNotReturn = false;
};

// Why a room learning cannot start now.
enum class LearningObstacle { None, NeedsConnection, NeedsEngineering, StreamWithoutGates };

class CWindowController : private ISessionListener {
public:
    explicit CWindowController(std::function<void()> wakeUp = {});
    ~CWindowController() override;
    CWindowController(const CWindowController&) = delete;
    CWindowController& operator=(const CWindowController&) = delete;

    CAcquisitionSession& Session() const { return *Acquisition; }

    // --- Derived state -------------------------------------------------------------------------
    SessionState State() const { return Acquisition->State(); }
    // A port is open, or a live acquisition runs (it may be waiting for its port).
    bool IsConnected() const;
    bool IsRunning() const { return Acquisition->IsAcquiring(); }
    bool IsReplay() const { return State() == SessionState::Replay; }
    // The module went away and nothing has been shown of it since.
    bool IsLinkDown() const { return LinkDown; }
    const RadarLinkLoss& LinkLoss() const { return Loss; }
    // The connected port's name (empty when none) and its firmware revision (empty while unknown).
    std::string Port() const;
    std::string Firmware() const { return Acquisition->Firmware(); }
    const ReportSnapshot& ShownReport() const { return Shown; }
    TargetDisplay Display() const;
    bool IsSensibilityReady() const { return Presenter.SensibilityReady(); }
    int MovingSensibility() const { return Presenter.MovingSensibility(); }
    int MotionlessSensibility() const { return Presenter.MotionlessSensibility(); }
    uint64_t ReportCount() const { return Presenter.Reports(); }
    // saveDataTicked: the Save Data box's own state (the operator's choice, not the session's).
    WindowControls Controls(bool saveDataTicked) const;

    // --- Connection and acquisition ------------------------------------------------------------
    // Opens and probes the port; on failure the module's LastFailure() says why.
    bool Connect(const std::string& port, int baud);
    // Stops any acquisition first.
    void Disconnect();
    LiveStartResult StartLive(const LiveOptions& options);
    void StartReplay(const ReplayOptions& options);
    // Stops the acquisition. A stop while the module was away leaves no open port: the controller
    // is then disconnected. Returns the events that outlive the acquisition (a failed recording).
    std::vector<SessionEvent> Stop();
    // Takes the session's events in order; each is applied to the state, then handed to each.
    // Reports and link events of an acquisition that no longer runs are dropped.
    void TakeEvents(const std::function<void(const SessionEvent&)>& each);
    // An idle connection's port can go without a reader to see it: true when it went, the session
    // closed and the loss kept for the display.
    bool CheckIdleLink();

    // --- Parameters ----------------------------------------------------------------------------
    RadarParameterSet& Parameters() { return Params; }
    const RadarParameterSet& Parameters() const { return Params; }
    // Reads the module's set into Parameters(); 0 or the failing status.
    uint16_t ReadParameters();
    // Writes the fields and Parameters() to the module, and says how far it got; a live reader
    // pauses for it, a replay (which reads a file) goes on.
    RadarWriteResult WriteParameters(const RadarScalarFields& fields);
    // Parameters() to the defaults of a module of gateCount gates; the fields that go with them,
    // not yet written.
    RadarScalarFields ResetParameters(int gateCount = RadarMaxGateCount) {
        return ResetRadarParameters(Params, gateCount);
    }
    // One cycle of the stress test with the module's set and the given fields.
    eSTRESS_STEP_RESULT RunStressStep(const RadarScalarFields& fields, bool mcuReset);

    // --- Room learning -------------------------------------------------------------------------
    // engineeringTicked: the Engineering Mode box, for a stream not yet started.
    LearningObstacle WhyNoLearning(bool engineeringTicked) const;
    // A live stream of engineering reports runs.
    bool IsEngineeringStream() const;

private:
    void OnSessionEvents() override;
    void ResetShown();
    void ClearLinkTrouble();
    // False for an event of an acquisition that no longer runs.
    bool Apply(const SessionEvent& e);

    std::function<void()> WakeUp;
    std::unique_ptr<CAcquisitionSession> Acquisition;
    RadarParameterSet Params;
    CTargetPresenter Presenter;
    ReportSnapshot Shown;
    // Taken from the LinkLost event (or the idle port's loss) and cleared by the next report, the
    // link's return, a start, a stop, a connect or a disconnect.
    bool LinkDown = false;
    RadarLinkLoss Loss;
    bool WillReturn = false;
};
