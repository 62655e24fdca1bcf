// SPDX-License-Identifier: MIT
#include "controller/WindowController.h"

#include <utility>

#include "session/SessionStressReader.h"

CWindowController::CWindowController(std::function<void()> wakeUp)
    : WakeUp(std::move(wakeUp)),
      Acquisition(std::make_unique<CAcquisitionSession>(static_cast<ISessionListener*>(this))) {}

CWindowController::~CWindowController() {
    // The session joins its reader before the wake-up's owner goes.
    Acquisition.reset();
}

void CWindowController::OnSessionEvents() {
    if (WakeUp) {
        WakeUp();
    }
}

bool CWindowController::IsConnected() const {
    // A port that went away stays connected until it is closed (by CheckIdleLink or a stop), so
    // the loss is said; a live acquisition stays connected while it waits for its port; a
    // replay needs no port.
    const SessionState s = State();
    return Acquisition->Module().LinkState() != eRADAR_LINK_STATE::Closed ||
           (s != SessionState::Idle && s != SessionState::Replay);
}

std::string CWindowController::Port() const {
    return IsConnected() ? Acquisition->Port() : std::string();
}

bool CWindowController::IsEngineeringStream() const {
    const SessionState s = State();
    return s != SessionState::Idle && s != SessionState::Replay &&
           Acquisition->LiveSettings().EngineeringMode;
}

TargetDisplay CWindowController::Display() const {
    TargetDisplay d;
    if (LinkDown) {
        d.What = TargetDisplay::Kind::LinkLost;
        d.Loss = Loss;
        // Only an acquisition waits for the port; a port lost while merely connected is just lost.
        const SessionState s = State();
        if (s == SessionState::LinkLost || s == SessionState::Reconnecting) {
            d.WaitingForPort = WillReturn;
            d.PortWillNotReturn = !WillReturn;
        }
        return d;
    }
    d.View = ViewOfReport(Shown);
    d.What = Presenter.ReportStands() ? TargetDisplay::Kind::Report : TargetDisplay::Kind::NoReport;
    return d;
}

WindowControls CWindowController::Controls(bool saveDataTicked) const {
    const bool c = IsConnected();
    const bool r = IsRunning();
    const bool p = IsReplay();
    WindowControls w;
    w.Connect = !r;
    w.Start = c && !p;
    w.StartStops = r && !p;
    w.Replay = p || !r;
    w.ReplayStops = r && p;
    w.Engineering = !r;
    w.Parameters = c && !r;
    w.Apply = c && r && !LinkDown;
    w.SaveData = c && !p;
    w.SavePath = c && saveDataTicked && !p;
    w.Profile = !r;
    return w;
}

void CWindowController::ResetShown() {
    Shown = ReportSnapshot{};
}

void CWindowController::ClearLinkTrouble() {
    LinkDown = false;
    Loss = {};
    WillReturn = false;
}

bool CWindowController::Connect(const std::string& port, int baud) {
    std::string error;
    const bool opened = Acquisition->Open(port, baud, error);
    ClearLinkTrouble();
    ResetShown();
    return opened;
}

void CWindowController::Disconnect() {
    if (IsRunning()) {
        Stop();
    }
    Acquisition->Close();
    ResetShown();
    ClearLinkTrouble();
}

LiveStartResult CWindowController::StartLive(const LiveOptions& options) {
    ResetShown();
    ClearLinkTrouble();
    Presenter.Start();
    return Acquisition->StartLive(options);
}

void CWindowController::StartReplay(const ReplayOptions& options) {
    ResetShown();
    ClearLinkTrouble();
    Presenter.Start();
    Acquisition->StartReplay(options);
}

std::vector<SessionEvent> CWindowController::Stop() {
    Acquisition->Stop();
    Presenter.Stop();
    ClearLinkTrouble();
    if (!Acquisition->IsOpen()) {
        ResetShown();
    }
    // The reader is joined and its reports dropped; what outlives the run is handed on.
    std::vector<SessionEvent> kept;
    for (SessionEvent& e : Acquisition->TakeEvents()) {
        if (e.What == SessionEvent::Kind::RecordWriteFailed) {
            kept.push_back(std::move(e));
        }
    }
    return kept;
}

void CWindowController::TakeEvents(const std::function<void(const SessionEvent&)>& each) {
    for (const SessionEvent& e : Acquisition->TakeEvents()) {
        if (Apply(e) && each) {
            each(e);
        }
    }
}

bool CWindowController::Apply(const SessionEvent& e) {
    const bool running = IsRunning();
    switch (e.What) {
        case SessionEvent::Kind::Report:
            if (!running) {
                return false;
            }
            Shown = e.Report;
            LinkDown = false;  // reports again: the box shows them
            Presenter.OnReport(e.Report);
            return true;
        case SessionEvent::Kind::LinkLost:
            if (!running) {
                return false;
            }
            LinkDown = true;
            Loss = e.Loss;
            WillReturn = e.WillReturn;
            Presenter.Stop();
            return true;
        case SessionEvent::Kind::LinkBack:
            if (!running) {
                return false;
            }
            ClearLinkTrouble();
            ResetShown();
            Presenter.ReportGone();
            return true;
        case SessionEvent::Kind::ReplayEnded:
            return IsReplay();
        case SessionEvent::Kind::NoData:
            if (!running) {
                return false;
            }
            // Its last report no longer describes the room; the next one stands again.
            Presenter.ReportGone();
            return true;
        case SessionEvent::Kind::DataBack:
            return running;
        case SessionEvent::Kind::ReportsCoalesced:
        case SessionEvent::Kind::RecordWriteFailed:
            return true;
    }
    return true;
}

bool CWindowController::CheckIdleLink() {
    if (IsRunning() || Acquisition->Module().LinkState() != eRADAR_LINK_STATE::Gone) {
        return false;
    }
    const RadarLinkLoss loss = Acquisition->Module().Loss();
    Acquisition->Close();
    ResetShown();
    LinkDown = true;  // the box says why until the next connection or start
    Loss = loss;
    WillReturn = false;
    return true;
}

uint16_t CWindowController::ReadParameters() {
    if (!Acquisition->IsOpen()) {
        return static_cast<uint16_t>(RADAR_ERR_NOT_OPEN);
    }
    return ReadRadarParameters(Acquisition->Module(), Params);
}

RadarWriteResult CWindowController::WriteParameters(const RadarScalarFields& fields) {
    if (!Acquisition->IsOpen()) {
        RadarWriteResult closed;
        closed.FailedStep = eRADAR_WRITE_STEP::FarthestGatesAndDelay;
        closed.Status = static_cast<uint16_t>(RADAR_ERR_NOT_OPEN);
        closed.ConfigModeEntered = false;
        return closed;
    }
    // Commands never run beside the reader's reads: a live reader pauses for the write and goes
    // on afterwards. A replay reads a file and is left running.
    if (IsRunning() && !IsReplay()) {
        return Acquisition->RunCommand(
            [&](CRadarModule& module) { return WriteRadarParameters(module, fields, Params); });
    }
    return WriteRadarParameters(Acquisition->Module(), fields, Params);
}

eSTRESS_STEP_RESULT CWindowController::RunStressStep(const RadarScalarFields& fields,
                                                     bool mcuReset) {
    CSessionStressReader reader(*Acquisition);
    StressTestContext context;
    context.Module = &Acquisition->Module();
    context.Connected = IsConnected() ? 1 : 0;
    context.EngineeringMode = IsEngineeringStream() ? 1 : 0;
    context.MCUResetEnable = mcuReset ? 1 : 0;
    context.Fields = fields;
    context.Parameters = &Params;
    return RunStressTestStep(context, reader);
}

LearningObstacle CWindowController::WhyNoLearning(bool engineeringTicked) const {
    if (IsRunning()) {
        // A replay may or may not hold engineering reports; a live stream is known.
        return IsReplay() || IsEngineeringStream() ? LearningObstacle::None
                                                   : LearningObstacle::StreamWithoutGates;
    }
    if (!IsConnected()) {
        return LearningObstacle::NeedsConnection;
    }
    return engineeringTicked ? LearningObstacle::None : LearningObstacle::NeedsEngineering;
}
