// SPDX-License-Identifier: MIT
#pragma once

// CAcquisitionSession: the one acquisition of a window or of kestro-cli, without any window code.
//
// It owns the device module, the reader thread, the record file and the state:
//
//   Idle ──StartLive──▶ Live ──port went away──▶ LinkLost ──(Reconnect)──▶ Reconnecting
//     ▲ ──StartReplay─▶ Replay                      │ (no Reconnect, or a bare     │
//     │                                             │  pseudo-terminal: the reader │
//     │                                             │  ends)                       │
//     └──────────── Stop() from any state ──────────┴──── port back: Live ◀────────┘
//
// Owner's side (one controlling thread; every call returns promptly, Stop within a read slice):
//   Open(port, baud, error) / Close()   connect (probe, firmware version) / disconnect
//   StartLive(options) / StartReplay(options) / Stop()
//   PauseForCommand()                   RAII scope: the reader is paused while it lives, resumed
//                                       when it ends whatever happened; commands go inside it
//   TakeEvents()                        everything that happened since the last call, in order
//   Gates()                             the per-gate energies of the newest engineering report
//   PresenceHistory()                   the last minutes of reports, every one of them
//   BeginLearning() / EndLearning()     every engineering report between the two into Learner()
//   ReplaySource()                      the replay's file and pacing (steering goes there)
//
// Events carry their values (SessionEvent::Kind):
//   Report             a ReportSnapshot: the report's fields and the maxima of the last 50 reports,
//                      computed from every report. At most one is ever pending; a newer report
//                      replaces it (its Merged count says how many were skipped).
//   ReportsCoalesced   Count reports were merged in the last second (at most one a second).
//   LinkLost           Text: the system's reason. With Reconnect the session waits for the
//                      port's name (device path or link) to come back.
//   LinkBack           Text: the port; Firmware: its revision. Streaming resumed in the same
//                      mode, into the same record file.
//   RecordWriteFailed  Text: the reason, SystemError: its number, Path: the file (closed, with
//                      what was written: Count bytes). The acquisition goes on without recording.
//   ReplayEnded        the replay file is done; the owner calls Stop().
//
// ISessionListener::OnSessionEvents() is called on the reader thread when the first event arrives
// in an empty mailbox, so an owner with an event loop posts one wake-up and calls TakeEvents() on
// its own thread; WaitForEvents() serves owners without one.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/ReportScanner.h"
#include "device/TargetReport.h"
#include "platform/common/BaseThread.h"
#include "platform/device/RadarModule.h"
#include "session/GateEnergyModel.h"
#include "session/PresenceHistory.h"
#include "session/Recorder.h"
#include "session/ReplaySource.h"
#include "session/ReportHistory.h"
#include "tuning/RoomLearner.h"

enum class SessionState { Idle, Live, Replay, LinkLost, Reconnecting };

struct ReportSnapshot {
    uint64_t Sequence = 0;  // reports since the acquisition started, this one included
    int32_t State = 0;
    int32_t MovingDistance = 0;  // centimetres
    int32_t MovingEnergy = 0;
    int32_t MotionlessDistance = 0;  // centimetres
    int32_t MotionlessEnergy = 0;
    // Maxima over the last min(Sequence, 50) reports; the sensibility once MaximaReady.
    uint16_t MaxMovingEnergy = 0;
    uint16_t MaxMotionlessEnergy = 0;
    bool MaximaReady = false;
    uint64_t Merged = 0;  // earlier reports this one replaced before the owner took them
};

struct SessionEvent {
    enum class Kind {
        Report,
        ReportsCoalesced,
        LinkLost,
        LinkBack,
        RecordWriteFailed,
        ReplayEnded,
        NoData,   // live, and no report for LiveOptions::NoDataAfterMs (Count: the ms waited)
        DataBack  // the first report after NoData
    };
    Kind What = Kind::Report;
    ReportSnapshot Report;       // Report
    std::string Text;            // LinkLost: reason; LinkBack: port; RecordWriteFailed: reason
    std::string Firmware;        // LinkBack
    std::filesystem::path Path;  // RecordWriteFailed: the record file, kept
    uint64_t Count = 0;          // ReportsCoalesced: reports merged; RecordWriteFailed: bytes kept
    bool WillReturn = false;     // LinkLost: the session waits for the port to come back
    RadarLinkLoss Loss;          // LinkLost: why, as data (Text holds the same in English)
    int SystemError = 0;         // RecordWriteFailed: the system's error number behind Text
};

class ISessionListener {
public:
    virtual ~ISessionListener() = default;
    // Reader thread: the mailbox was empty and now holds an event. Must not call back into the
    // session; post a wake-up and call TakeEvents() from the owner's thread.
    virtual void OnSessionEvents() = 0;
};

struct LiveOptions {
    bool EngineeringMode = false;  // engineering reports on, else off
    // Recording: RecordFile when given, else a new dated file in RecordFolder when Record is set.
    bool Record = false;
    std::filesystem::path RecordFolder;
    std::filesystem::path RecordFile;
    // Reopen the port when its name comes back after a loss.
    bool Reconnect = false;
    // A module that stays connected but sends no report for this long is said to give no data
    // (a NoData event, NoData() true) until its next report (DataBack). 0: never said.
    int NoDataAfterMs = 0;
};

struct ReplayOptions {
    std::filesystem::path File;
    int IntervalMs = 100;  // pause after every frame
};

struct LiveStartResult {
    // Empty when recording was not asked for or its file is open; else why it could not be made
    // (the acquisition runs without recording), in the system's words and as its error number.
    std::string RecordError;
    int RecordErrno = 0;
    // The module's answer to the report mode command (0: accepted). A module that refuses
    // engineering reports streams basic ones; the owner decides whether that will do.
    uint16_t ModeStatus = 0;
    bool EngineeringRefused = false;
};

// What an owner sees of every single report, on the reader thread (kestro-cli prints each one).
// Must return quickly: a slow tap slows the reader.
class IReportTap {
public:
    virtual ~IReportTap() = default;
    virtual void OnReport(const TargetReport& report, const GateEnergies* gates) = 0;
    // After the reports of one read: a tap that gathers them hands them on here, once per read
    // rather than once per report.
    virtual void OnChunkEnd() {}
};

class CAcquisitionSession : private ITargetReportSink, private IThreadFuncInterface {
public:
    explicit CAcquisitionSession(ISessionListener* listener = nullptr);
    ~CAcquisitionSession() override;
    CAcquisitionSession(const CAcquisitionSession&) = delete;
    CAcquisitionSession& operator=(const CAcquisitionSession&) = delete;

    // Connection (while idle). Open probes the module and reads its firmware revision; on failure
    // error says why in the system's words. Close stops any acquisition first.
    bool Open(const std::string& port, int baud, std::string& error);
    void Close();
    bool IsOpen() const;
    const std::string& Port() const { return PortName; }
    int Baud() const { return BaudRate; }
    std::string Firmware() const;  // the module's revision, read at Open and after a reconnect
    // The session's module, for commands (see RunCommand) and its link's state.
    CRadarModule& Module() const { return *Device; }

    // Live: switches the module's stream on in the asked mode (one command bracket), opens the
    // record file and starts the reader. A dead port is seen by the reader as a lost link.
    LiveStartResult StartLive(const LiveOptions& options);
    // Replay: reads the file through the same scanner, paced. A file that cannot be opened ends
    // at once (ReplayEnded).
    void StartReplay(const ReplayOptions& options);
    // Ends any acquisition: the reader is joined, the stream switched off, the record or replay
    // file closed, and report events not yet taken are dropped (the other events stay).
    void Stop();

    SessionState State() const { return CurrentState.load(); }
    // The options of the live acquisition that runs (or ran last).
    const LiveOptions& LiveSettings() const { return Live; }
    // Live with a module that has sent no report for LiveOptions::NoDataAfterMs.
    bool NoData() const { return Silent.load(); }
    bool IsAcquiring() const { return State() != SessionState::Idle; }

    // Pauses the reader for the scope's life (commands on a live module); nothing when no reader
    // runs. The stream is not restarted and the record file stays open.
    class CommandPause {
    public:
        explicit CommandPause(CAcquisitionSession* session) : Session(session) {}
        ~CommandPause() { Resume(); }
        CommandPause(CommandPause&& other) noexcept : Session(other.Session) {
            other.Session = nullptr;
        }
        CommandPause(const CommandPause&) = delete;
        CommandPause& operator=(const CommandPause&) = delete;
        CommandPause& operator=(CommandPause&&) = delete;
        void Resume();

    private:
        CAcquisitionSession* Session;
    };
    [[nodiscard]] CommandPause PauseForCommand();
    // Runs f (given the module) with the reader paused and returns its result.
    template <class F>
    auto RunCommand(F&& f) {
        CommandPause pause = PauseForCommand();
        return f(*Device);
    }

    // Events since the last call, oldest first.
    std::vector<SessionEvent> TakeEvents();
    // Waits up to ms for an event; true when there is one to take.
    bool WaitForEvents(int ms);

    const CGateEnergyModel& Gates() const { return GateModel; }
    // Fed by the reader with every report (live or replayed) and kept across acquisitions; the
    // owner reads versioned snapshots of it.
    const CPresenceHistory& PresenceHistory() const { return Presence; }
    // Room learning: from BeginLearning (which forgets the last learning) until EndLearning, every
    // complete engineering report also goes into Learner(), whose result any thread may read.
    void BeginLearning();
    void EndLearning();
    bool IsLearning() const { return LearningOn.load(); }
    const CRoomLearner& Learner() const { return Learning; }
    CReplaySource& ReplaySource() { return Replay; }
    void SetReportTap(IReportTap* tap) { Tap = tap; }  // while idle

    // Counters of the acquisition (any thread).
    uint64_t Reports() const { return ReportTotal.load(); }
    uint64_t BytesRecorded() const { return RecordedBytes.load(); }
    // While a live acquisition writes its record file (not after a write failure), and since when
    // (MS_GetTime).
    bool IsRecording() const { return Recording.load(); }
    uint64_t RecordStartMs() const { return RecordStart.load(); }
    std::filesystem::path RecordPath() const;
    ReportScanStats ScanStats() const;

    // How long a live read waits before the reader looks at the stop request and the link again.
    static constexpr int kReadSliceMs = 100;
    // Pause between two looks for a lost port's name.
    static constexpr int kReconnectPollMs = 200;

private:
    class FrameHandler;

    void OnTargetReport() override;
    void OnGateEnergies(const GateEnergies& energies) override;
    void AfterFrame();
    int ThreadFunc() override;

    void ResetCounters();
    void StartReader();
    void JoinReader();
    void ReaderLoop();
    void LiveTurn(unsigned char* chunk, int size, CReportScanner& scanner);
    bool ReplayTurn(unsigned char* chunk, int size, CReportScanner& scanner);
    void ReconnectTurn();
    bool WaitForStop(int ms);
    void LinkLost(RadarLinkLoss loss);
    // Reconnecting is asked for and the port is one that can come back under its name.
    bool WaitsForReturn() const;
    // The report mode command's status (0: accepted).
    uint16_t StartStream();
    void SetState(SessionState state);
    void Post(SessionEvent event);
    void PostReport(const ReportSnapshot& snapshot);
    void DropPendingReports();
    void UpdateScanStats(const ReportScanStats& run);

    ISessionListener* Listener;
    IReportTap* Tap = nullptr;
    const std::unique_ptr<CRadarModule> Device = std::make_unique<CRadarModule>();
    std::string PortName;
    int BaudRate = 0;
    std::string FirmwareText;

    LiveOptions Live;
    std::atomic<SessionState> CurrentState{SessionState::Idle};
    CBaseThread Reader;
    std::atomic<bool> StopRequest{false};
    std::atomic<bool> ReaderEnded{false};  // the reader left by itself (replay end, lost link)
    std::mutex StopMutex;
    std::condition_variable StopSignal;
    int Pauses = 0;  // owner thread only
    bool PausedReader = false;

    // Reader thread while it runs; the owner's between runs (the join orders the two).
    CRecorder Record;
    CReplaySource Replay;
    TargetReport Decoded;
    CEnergyHistory History;
    bool PendingReport = false;
    bool HaveGates = false;
    const GateEnergies* GatesSeen = nullptr;
    uint64_t NextReconnectAttempt = 0;
    uint64_t LastReportAtMs = 0;  // reader thread: when the last report (or the read) began
    std::atomic<bool> Silent{false};
    void CheckForSilence();
    bool ReconnectLogged = false;

    CGateEnergyModel GateModel;
    CPresenceHistory Presence;
    CRoomLearner Learning;
    std::atomic<bool> LearningOn{false};
    std::atomic<uint64_t> ReportTotal{0};
    std::atomic<uint64_t> RecordedBytes{0};
    std::atomic<bool> Recording{false};
    std::atomic<uint64_t> RecordStart{0};
    mutable std::mutex InfoMutex;
    std::filesystem::path RecordFilePath;
    ReportScanStats Stats;
    ReportScanStats StatsBefore;  // of the reader's earlier runs in this acquisition

    // The mailbox.
    mutable std::mutex EventMutex;
    std::condition_variable EventSignal;
    std::deque<SessionEvent> Events;
    uint64_t CoalescedSinceNotice = 0;
    uint64_t LastCoalescedNotice = 0;
};
