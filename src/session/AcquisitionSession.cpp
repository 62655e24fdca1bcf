// SPDX-License-Identifier: MIT
#include "session/AcquisitionSession.h"

#include <algorithm>

#include <sys/stat.h>

#include "platform/common/BaseString.h"
#include "platform/common/DbgOutput.h"
#include "platform/common/TimeUtil.h"
#include "platform/device/RadarCommandBracket.h"
#include "platform/device/RadarProtocol.h"

namespace {

// Runs one reader thread that turns bytes from the module or a replay file into events for an
// owner. Each chunk goes through a scanner into Decoded; after a frame with a target report,
// AfterFrame updates the history and presence data and queues a snapshot, which the owner collects
// with TakeEvents. In live use the reader itself moves the state from Live to LinkLost,
// Reconnecting and back. Starting calls first stop the old reader, then reset shared data and set
// the state, and start the new thread last. Stopping sets a flag, wakes whatever the reader waits
// on and joins it before closing files.
constexpr size_t kMaxPendingEvents = 256;
constexpr uint64_t kCoalescedNoticeMs = 1000;
// A port whose name is back but whose module does not answer yet is tried again this much later.
constexpr uint64_t kReopenRetryMs = 1000;
// Per-report debug lines beyond this rate are summarised (one line a second says how many).
constexpr int kReportLinesPerSecond = 20;

bool PathExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;  // follows a link to its target
}

// A pseudo-terminal never comes back: its number goes to the next one opened, by any program, so
// a lost /dev/pts/N named as such is never reopened (a link to one, as a simulated module makes
// with --link, still is).
bool NamesAPseudoTerminal(const std::string& path) {
    return path.rfind("/dev/pts/", 0) == 0;
}

}  // namespace

// Decodes into the session's report; after every accepted frame the session publishes what the
// frame brought. A replay is paced by its source, which hands each frame over when it is due.
class CAcquisitionSession::FrameHandler : public CReportFrameHandler {
public:
    // The session is both the home of the decoded values and the receiver of the callbacks, so
    // OnTargetReport and OnGateEnergies run on the reader thread ahead of AfterFrame.
    explicit FrameHandler(CAcquisitionSession& session)
        : CReportFrameHandler(session.Decoded, &session), Session(session) {
        LimitDebugLines(kReportLinesPerSecond);
    }
    void AfterFrame() override { Session.AfterFrame(); }

private:
    CAcquisitionSession& Session;
};

CAcquisitionSession::CAcquisitionSession(ISessionListener* listener) : Listener(listener) {}

// The reader uses the session's members, so it must be joined before they are destroyed.
CAcquisitionSession::~CAcquisitionSession() {
    Stop();
    Device->Close();
}

bool CAcquisitionSession::Open(const std::string& port, int baud, std::string& error) {
    Stop();
    RadarOpenOptions options;
    options.Baud = baud;
    if (!Device->Open(port, options)) {
        error = Device->LastError();
        Device->Close();
        return false;
    }
    // Set only after a successful open and with the reader joined; the reader uses both to reopen
    // a lost port.
    PortName = port;
    BaudRate = baud;
    // A revision that cannot be read is shown as none; it is not an error.
    const std::string text = Device->FirmwareVersion().value_or(std::string());
    // Taken only after the firmware was read. That read can use up 2 x 150 + 1000 + 500 = 1800 ms
    // of time-outs, during which Firmware() and RecordPath() would otherwise block.
    std::lock_guard lock(InfoMutex);
    FirmwareText = text;
    return true;
}

void CAcquisitionSession::Close() {
    Stop();
    Device->Close();
    std::lock_guard lock(InfoMutex);
    FirmwareText.clear();
}

bool CAcquisitionSession::IsOpen() const {
    return Device->IsOpen();
}

std::string CAcquisitionSession::Firmware() const {
    std::lock_guard lock(InfoMutex);
    return FirmwareText;
}

// Sets the chosen report mode, then turns the stream on even if the mode was refused, so that
// whatever the module does send is still read. The bracket lives until the return, so the stream
// is already on when its destructor runs. Also used after a reconnect, which sends the mode again.
uint16_t CAcquisitionSession::StartStream() {
    CCommandBracket bracket(*Device);
    const uint16_t status = Device->SendCommand(
        Live.EngineeringMode ? radar_protocol::CmdEngineeringOn : radar_protocol::CmdEngineeringOff,
        {}, CRadarModule::StatusWord, radar_protocol::CommandTimeoutMs);
    // A dead port is seen by the reader as a lost link.
    Device->StartStream();
    if (status != 0) {
        DbgOutputA(2, "Session: the module did not accept %s mode (status 0x%04X)\r\n",
                   Live.EngineeringMode ? "engineering" : "basic", status);
    }
    return status;
}

// Needs the reader stopped, as the reader writes these members without InfoMutex.
void CAcquisitionSession::ResetCounters() {
    Decoded.Clear();
    History.Clear();
    GateModel.Clear();
    PendingReport = false;
    ReportTotal = 0;
    RecordedBytes = 0;
    std::lock_guard lock(InfoMutex);
    Stats = {};
    StatsBefore = {};
    RecordFilePath.clear();
}

LiveStartResult CAcquisitionSession::StartLive(const LiveOptions& options) {
    Stop();
    Live = options;
    LiveStartResult result;
    // A module that does not answer delivers no frames, and a port that is gone is seen by the
    // reader as a lost link; the mode's refusal is the owner's to judge.
    result.ModeStatus = StartStream();
    // Any non-zero status counts as a refusal, a time-out included. Basic mode never sets this
    // flag; its status is in ModeStatus only.
    result.EngineeringRefused = options.EngineeringMode && result.ModeStatus != 0;
    ResetCounters();
    if (!options.RecordFile.empty() || options.Record) {
        // A named file takes precedence over the dated one in the folder, and naming a file turns
        // recording on even when Record is false. If opening fails, the live session goes on and
        // the result carries the reason.
        const bool opened = !options.RecordFile.empty() ? Record.Open(options.RecordFile)
                                                        : Record.OpenDated(options.RecordFolder);
        if (opened) {
            RecordStart = MS_GetTime();
            Recording = true;
            std::lock_guard lock(InfoMutex);
            RecordFilePath = Record.Path();
        } else {
            result.RecordError = Record.Error();
            result.RecordErrno = Record.ErrorNumber();
            DbgOutputA(2, "Session: no recording: %s\r\n", result.RecordError.c_str());
        }
    }
    NextReconnectAttempt = 0;
    // Must come before StartReader: ReaderLoop picks its source and chunk size from the state
    // once, and would end at once on Idle.
    SetState(SessionState::Live);
    StartReader();
    return result;
}

void CAcquisitionSession::StartReplay(const ReplayOptions& options) {
    Stop();
    ResetCounters();
    Replay.SetInterval(options.IntervalMs);
    if (Replay.Open(options.File)) {
        std::lock_guard lock(InfoMutex);
        // During a replay RecordPath() therefore names the file being played.
        RecordFilePath = Replay.Path();
    }
    SetState(SessionState::Replay);
    StartReader();
}

void CAcquisitionSession::Stop() {
    const SessionState state = State();
    // A reader that ended by itself leaves the state at Replay or LinkLost, so it still takes the
    // full path below, which closes the files and resets the state.
    if (state == SessionState::Idle && !Reader.IsRunning()) {
        DropPendingReports();
        return;
    }
    {
        // StopRequest is atomic, but it is set under the mutex so that the change cannot fall
        // between WaitForStop's check and its sleep. The notification would be missed there and
        // the wait would run its full time.
        std::lock_guard lock(StopMutex);
        StopRequest = true;
    }
    StopSignal.notify_all();
    Replay.Wake();
    // Wake the reader where it waits: a live read ends when the stream does; an open or a probe
    // of a port that came back ends when the port is closed.
    if (state != SessionState::Replay) {
        Device->StopStream();
        // Stopping a Live session leaves the port open for commands or another StartLive.
        if (state == SessionState::Reconnecting) {
            Device->Close();
        }
    }
    JoinReader();
    if (state == SessionState::LinkLost || state == SessionState::Reconnecting) {
        // The port is gone (or half reopened by an interrupted reconnect): leave it closed.
        Device->Close();
    }
    // Closed only after the join, since the reader writes to it without a lock.
    Record.Close();
    Recording = false;
    Replay.Close();
    Pauses = 0;
    PausedReader = false;
    Silent = false;
    SetState(SessionState::Idle);
    // Removes reports of the stopped run; events such as a lost link or a failed recording stay
    // for the owner to take.
    DropPendingReports();
}

void CAcquisitionSession::StartReader() {
    {
        std::lock_guard lock(StopMutex);
        StopRequest = false;
    }
    ReaderEnded = false;
    // Each run has a new scanner that counts from 0, so earlier totals are kept as a base: 500
    // frames before a pause and 20 after it are shown as 520.
    StatsBefore = ScanStats();
    Reader.StartThread("reader", this, 0, 0, 0x400000, 0);
}

void CAcquisitionSession::JoinReader() {
    Reader.StopThread();
}

int CAcquisitionSession::ThreadFunc() {
    ReaderLoop();
    return 0;
}

// Pauses nest: only the first stops the reader, and only the last Resume starts it again. The
// state, the record file and the device's stream are left alone, so a live reader notices the
// request when its current read returns. A reader that had already ended by itself is not marked
// for restart.
CAcquisitionSession::CommandPause CAcquisitionSession::PauseForCommand() {
    if (Pauses++ == 0 && Reader.IsRunning() && !ReaderEnded.load()) {
        {
            std::lock_guard lock(StopMutex);
            StopRequest = true;
        }
        StopSignal.notify_all();
        JoinReader();
        PausedReader = true;
    }
    return CommandPause(this);
}

void CAcquisitionSession::CommandPause::Resume() {
    CAcquisitionSession* s = Session;
    // Cleared first, so a second Resume on the same pause cannot lower the count twice.
    Session = nullptr;
    // The count is 0 when Stop ran while this pause was still held; there is then no reader to
    // bring back.
    if (s == nullptr || s->Pauses == 0) {
        return;
    }
    if (--s->Pauses == 0 && s->PausedReader) {
        s->PausedReader = false;
        if (s->State() != SessionState::Idle) {
            s->StartReader();
        }
    }
}

// True as soon as a stop is requested, even if that was before the call; false after ms without
// one. The predicate also covers spurious wake-ups.
bool CAcquisitionSession::WaitForStop(int ms) {
    std::unique_lock lock(StopMutex);
    return StopSignal.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return StopRequest.load(); });
}

void CAcquisitionSession::SetState(SessionState state) {
    CurrentState.store(state);
}

// Body of the reader thread: one turn of the current state at a time until a stop is requested or
// the source ends. Handler and scanner belong to this run, so a frame cut in two by a pause is not
// pieced together afterwards.
void CAcquisitionSession::ReaderLoop() {
    const bool replay = State() == SessionState::Replay;
    // A pause for a command or a restart is not the module's silence.
    LastReportAtMs = MS_GetTime();
    const int size = replay ? CReplaySource::kChunkSize : radar_protocol::ReadChunkSize;
    std::vector<unsigned char> chunk(static_cast<size_t>(size));
    FrameHandler handler(*this);
    CReportScanner scanner(handler);
    bool ended = false;
    while (!StopRequest.load() && !ended) {
        switch (State()) {
            case SessionState::Live:
                LiveTurn(chunk.data(), size, scanner);
                break;
            case SessionState::Replay:
                ended = !ReplayTurn(chunk.data(), size, scanner);
                break;
            case SessionState::LinkLost:
                // LinkLost lasts one turn: it leads to Reconnecting or ends the loop. In the
                // second case the state stays LinkLost, which tells Stop to close the port.
                if (WaitsForReturn()) {
                    SetState(SessionState::Reconnecting);
                } else {
                    ended = true;
                }
                break;
            case SessionState::Reconnecting:
                ReconnectTurn();
                break;
            case SessionState::Idle:
                ended = true;
                break;
        }
        UpdateScanStats(scanner.Stats());
    }
    // Also true when a stop interrupted a replay read, because ReplayTurn returns false for both.
    // StartReader clears it, so a paused replay can still resume.
    ReaderEnded = ended;
}

// Posts one NoData event per silence: Silent then blocks further ones until a report arrives or
// the link is lost. With NoDataAfterMs at 5000 and the last report at 10000, nothing happens at
// 14999 and the event goes out at 15000 with Count 5000. A limit of 0 or less turns the check off.
void CAcquisitionSession::CheckForSilence() {
    if (Live.NoDataAfterMs <= 0 || Silent.load()) {
        return;
    }
    const uint64_t quiet = MS_GetTime() - LastReportAtMs;
    if (quiet < static_cast<uint64_t>(Live.NoDataAfterMs)) {
        return;
    }
    Silent = true;
    DbgOutputA(2, "Session: no report from %s for %llu ms\r\n", PortName.c_str(),
               static_cast<unsigned long long>(quiet));
    SessionEvent e;
    e.What = SessionEvent::Kind::NoData;
    e.Count = quiet;
    Post(std::move(e));
}

void CAcquisitionSession::LiveTurn(unsigned char* chunk, int size, CReportScanner& scanner) {
    // Bytes that hold no report (noise, a stream cut short) are silence too.
    CheckForSilence();
    const int n = Device->Read(std::span<uint8_t>(chunk, static_cast<size_t>(size)), kReadSliceMs);
    if (n > 0) {
        if (Record.IsOpen()) {
            if (Record.Write(chunk, static_cast<size_t>(n), MS_GetTime())) {
                RecordedBytes.fetch_add(static_cast<uint64_t>(n));
            } else {
                // Only the recording ends here; the chunk is still decoded below.
                Recording = false;
                SessionEvent e;
                e.What = SessionEvent::Kind::RecordWriteFailed;
                e.Text = Record.Error();
                e.SystemError = Record.ErrorNumber();
                e.Path = Record.Path();
                e.Count = Record.BytesWritten();
                DbgOutputA(2, "Session: recording stopped: %s\r\n", e.Text.c_str());
                Post(std::move(e));
            }
        }
        // The whole chunk, even when Stop came meanwhile: it is in the record file, so its
        // reports are counted and handed on too (a chunk is a few milliseconds of work).
        scanner.Feed(chunk, n);
        // Runs after the reports of this chunk have gone to OnReport.
        if (Tap != nullptr) {
            Tap->OnChunkEnd();
        }
        return;
    }
    // Nothing within the slice: a quiet module (a reset, say) is waited for without limit; only
    // a port that is no longer there ends the stream.
    const eRADAR_LINK_STATE link = Device->LinkState();
    // An open port was merely quiet. During a stop the read returns early because the stream was
    // ended, which must not be posted as a lost link.
    if (link == eRADAR_LINK_STATE::Open || StopRequest.load()) {
        return;
    }
    RadarLinkLoss loss = Device->Loss();
    // A port closed on purpose has no loss recorded, so a reason is made up here for the event.
    if (link != eRADAR_LINK_STATE::Gone) {
        loss = {RadarLinkLoss::Kind::Closed, 0, "the port was closed"};
    } else if (loss.Text.empty()) {
        loss.Text = "the port went away";
    }
    LinkLost(std::move(loss));
}

// Decides both the event's WillReturn and the loop's next state, so what the owner is told matches
// what the reader does.
bool CAcquisitionSession::WaitsForReturn() const {
    return Live.Reconnect && !NamesAPseudoTerminal(PortName);
}

void CAcquisitionSession::LinkLost(RadarLinkLoss loss) {
    DbgOutputA(2, "Session: link to %s lost: %s\r\n", PortName.c_str(), loss.Text.c_str());
    Silent = false;  // the loss says more than the silence
    SetState(SessionState::LinkLost);
    ReconnectLogged = false;
    // With 0 the first attempt is made as soon as the port's name is back.
    NextReconnectAttempt = 0;
    SessionEvent e;
    e.What = SessionEvent::Kind::LinkLost;
    // Copied before loss is moved into the event on the next line.
    e.Text = loss.Text;
    e.Loss = std::move(loss);
    e.WillReturn = WaitsForReturn();
    Post(std::move(e));
}

bool CAcquisitionSession::ReplayTurn(unsigned char* chunk, int size, CReportScanner& scanner) {
    const int n = Replay.Read(chunk, size, StopRequest);
    if (n <= 0) {
        if (StopRequest.load()) {
            return false;  // stopped, not ended
        }
        SessionEvent e;
        e.What = SessionEvent::Kind::ReplayEnded;
        Post(std::move(e));
        return false;
    }
    // Unlike a live chunk, this one gets the stop flag: nothing is being recorded that the counts
    // would have to match.
    scanner.Feed(chunk, n, &StopRequest);
    if (Tap != nullptr) {
        Tap->OnChunkEnd();
    }
    return true;
}

// Each turn starts with the wait, which paces the polling and lets a stop end it early. The port
// is opened only once its name exists and the retry time has passed.
void CAcquisitionSession::ReconnectTurn() {
    if (WaitForStop(kReconnectPollMs) || !PathExists(PortName)) {
        return;
    }
    const uint64_t now = MS_GetTime();
    if (now < NextReconnectAttempt) {
        return;
    }
    RadarOpenOptions options;
    options.Baud = BaudRate;
    if (!Device->Open(PortName, options)) {
        // Counted from before the attempt: one begun at 50000 that fails at 50300 is followed by
        // the next no earlier than 51000.
        NextReconnectAttempt = now + kReopenRetryMs;
        if (!ReconnectLogged) {
            ReconnectLogged = true;
            DbgOutputA(2, "Session: %s is back but no module answers yet\r\n", PortName.c_str());
        }
        return;
    }
    // The state stays Reconnecting, so the port just opened is closed by Stop after the join.
    if (StopRequest.load()) {
        return;
    }
    const std::string text = Device->FirmwareVersion().value_or(std::string());
    StartStream();
    // Restarted here so that the time without a link does not count as silence.
    LastReportAtMs = MS_GetTime();
    {
        std::lock_guard lock(InfoMutex);
        FirmwareText = text;
    }
    DbgOutputA(2, "Session: link to %s back, streaming resumed (%s mode)\r\n", PortName.c_str(),
               Live.EngineeringMode ? "engineering" : "basic");
    // Set before the event is posted, so an owner that reacts to LinkBack already sees Live.
    SetState(SessionState::Live);
    SessionEvent e;
    e.What = SessionEvent::Kind::LinkBack;
    e.Text = PortName;
    e.Firmware = text;
    Post(std::move(e));
}

// Only marks the report. Publishing waits for AfterFrame, when the gate energies of the same frame
// are in as well.
void CAcquisitionSession::OnTargetReport() {
    PendingReport = true;
}

void CAcquisitionSession::OnGateEnergies(const GateEnergies& energies) {
    GateModel.Write(energies);
    HaveGates = true;
    // Keeps a pointer, not a copy, so the object must live until AfterFrame has run for this
    // frame.
    GatesSeen = &energies;
}

void CAcquisitionSession::AfterFrame() {
    if (!PendingReport) {
        return;
    }
    PendingReport = false;
    LastReportAtMs = MS_GetTime();
    // Tests and clears in one step, so DataBack is posted once per silence and ahead of the report
    // that ended it.
    if (Silent.exchange(false)) {
        DbgOutputA(2, "Session: reports from %s again\r\n", PortName.c_str());
        SessionEvent e;
        e.What = SessionEvent::Kind::DataBack;
        Post(std::move(e));
    }
    // Null for a report without gate energies; the tap, the presence sample and the learning below
    // all depend on it.
    const GateEnergies* gates = HaveGates ? GatesSeen : nullptr;
    HaveGates = false;
    if (Tap != nullptr) {
        Tap->OnReport(Decoded, gates);
    }
    ReportSnapshot s;
    // Relaxed loads are enough, as the values were decoded on this same thread.
    s.State = Decoded.State.load(std::memory_order_relaxed);
    s.MovingDistance = Decoded.MovingDistance.load(std::memory_order_relaxed);
    s.MovingEnergy = Decoded.MovingEnergy.load(std::memory_order_relaxed);
    s.MotionlessDistance = Decoded.MotionlessDistance.load(std::memory_order_relaxed);
    s.MotionlessEnergy = Decoded.MotionlessEnergy.load(std::memory_order_relaxed);
    History.Add(s.MovingEnergy, s.MotionlessEnergy);
    const uint64_t now = MS_GetTime();
    PresenceSample sample{static_cast<int64_t>(now),
                          static_cast<uint8_t>(s.State),
                          static_cast<uint16_t>(s.MovingDistance),
                          static_cast<uint16_t>(s.MovingEnergy),
                          static_cast<uint16_t>(s.MotionlessDistance),
                          static_cast<uint16_t>(s.MotionlessEnergy)};
    if (gates != nullptr) {
        // The per-gate energies too, so an onset can be explained gate by gate.
        const size_t n = std::min({gates->Moving.size(), gates->Motionless.size(),
                                   static_cast<size_t>(PresenceSample::kMaxGates)});
        for (size_t g = 0; g < n; ++g) {
            // Capped before narrowing: an energy of 300 is stored as 255, where a plain cast would
            // give 44.
            sample.MovingGates[g] = static_cast<uint8_t>(std::min<int>(gates->Moving[g], 255));
            sample.MotionlessGates[g] =
                static_cast<uint8_t>(std::min<int>(gates->Motionless[g], 255));
        }
        sample.Gates = static_cast<uint8_t>(n);
    }
    Presence.Add(sample);
    if (gates != nullptr && LearningOn.load(std::memory_order_relaxed)) {
        Learning.Add(*gates, now);
    }
    // Read after History.Add, so the sequence and the maxima include this report.
    s.Sequence = History.Count();
    s.MaxMovingEnergy = History.MaxMoving();
    s.MaxMotionlessEnergy = History.MaxMotionless();
    s.MaximaReady = History.Ready();
    ReportTotal.store(s.Sequence);
    PostReport(s);
}

void CAcquisitionSession::BeginLearning() {
    LearningOn.store(false);
    Learning.Clear();
    LearningOn.store(true);
}

// Stops adding but keeps the samples for evaluation; starting or stopping a session does not clear
// them, BeginLearning does.
void CAcquisitionSession::EndLearning() {
    LearningOn.store(false);
}

void CAcquisitionSession::Post(SessionEvent event) {
    bool ring = false;
    {
        std::lock_guard lock(EventMutex);
        // The listener is called only when the queue goes from empty to filled, so it must arrange
        // for the events to be taken; later ones join the queue silently.
        ring = Events.empty();
        Events.push_back(std::move(event));
        if (Events.size() > kMaxPendingEvents) {
            // An owner that never takes its events: the oldest go.
            Events.pop_front();
        }
    }
    EventSignal.notify_all();
    // Called after the lock is released, so the listener may call TakeEvents directly.
    if (ring && Listener != nullptr) {
        Listener->OnSessionEvents();
    }
}

void CAcquisitionSession::PostReport(const ReportSnapshot& snapshot) {
    bool ring = false;
    {
        std::lock_guard lock(EventMutex);
        ring = Events.empty();
        SessionEvent e;
        e.What = SessionEvent::Kind::Report;
        e.Report = snapshot;
        // At most one report waits in the queue. A newer one replaces it at the back and carries
        // the count on: three reports without a TakeEvents leave the third, with Merged at 2.
        const auto pending = std::find_if(Events.begin(), Events.end(), [](const SessionEvent& x) {
            return x.What == SessionEvent::Kind::Report;
        });
        if (pending != Events.end()) {
            e.Report.Merged = pending->Report.Merged + 1;
            Events.erase(pending);
            ++CoalescedSinceNotice;
        }
        Events.push_back(std::move(e));
        if (CoalescedSinceNotice > 0) {
            const uint64_t now = MS_GetTime();
            // Limits the notice to one per 1000 ms. Replacements in between add up and go into the
            // next notice.
            if (now - LastCoalescedNotice >= kCoalescedNoticeMs) {
                SessionEvent notice;
                notice.What = SessionEvent::Kind::ReportsCoalesced;
                notice.Count = CoalescedSinceNotice;
                Events.push_back(std::move(notice));
                CoalescedSinceNotice = 0;
                LastCoalescedNotice = now;
            }
        }
    }
    EventSignal.notify_all();
    if (ring && Listener != nullptr) {
        Listener->OnSessionEvents();
    }
}

void CAcquisitionSession::DropPendingReports() {
    std::lock_guard lock(EventMutex);
    std::erase_if(Events, [](const SessionEvent& e) {
        return e.What == SessionEvent::Kind::Report ||
               e.What == SessionEvent::Kind::ReportsCoalesced;
    });
    // Replacements not yet announced belong to the dropped reports and must not show up in the
    // next run's notice.
    CoalescedSinceNotice = 0;
}

// Hands over the whole queue in order and leaves it empty, which makes the next Post call the
// listener again.
std::vector<SessionEvent> CAcquisitionSession::TakeEvents() {
    std::lock_guard lock(EventMutex);
    std::vector<SessionEvent> taken(std::make_move_iterator(Events.begin()),
                                    std::make_move_iterator(Events.end()));
    Events.clear();
    return taken;
}

bool CAcquisitionSession::WaitForEvents(int ms) {
    std::unique_lock lock(EventMutex);
    // Returns at once if events are already waiting; with ms at 0 or less it only checks.
    return EventSignal.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0),
                                [this] { return !Events.empty(); });
}

std::filesystem::path CAcquisitionSession::RecordPath() const {
    std::lock_guard lock(InfoMutex);
    return RecordFilePath;
}

ReportScanStats CAcquisitionSession::ScanStats() const {
    std::lock_guard lock(InfoMutex);
    return Stats;
}

void CAcquisitionSession::UpdateScanStats(const ReportScanStats& run) {
    std::lock_guard lock(InfoMutex);
    Stats.Frames = StatsBefore.Frames + run.Frames;
    Stats.Dropped = StatsBefore.Dropped + run.Dropped;
    Stats.BadTrailers = StatsBefore.BadTrailers + run.BadTrailers;
}
