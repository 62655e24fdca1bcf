// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "BaseThread.h"
#include "FileUtil.h"
#include "RadarModule.h"
#include "ReplayPlayer.h"
#include "ReportScanner.h"
#include "TargetReport.h"
#include "TimingCompanion.h"

// Told of the reader loop's events (called on the reader thread).
class IAcquisitionOwner {
public:
    virtual ~IAcquisitionOwner() = default;
    // A replay has reached the end of its file.
    virtual void OnReplayEnd() = 0;
    // An accepted frame has been fully handled (its notifications, if any, were delivered).
    virtual void OnFrameHandled() {}
};

struct AcquisitionOptions {
    bool ReplayMode = false;
    bool EngineeringMode = false;      // live: engineering reports on or off
    int ReplayInterval = 100;          // milliseconds per frame of a replay without recorded times
    std::filesystem::path ReplayFile;  // replay: the file to read
    bool SaveData = false;             // live: record the received bytes
    std::filesystem::path SaveDataPath;  // live: folder of the record file
    std::filesystem::path RecordFile;    // live: record into this file instead of a dated one
};

// One acquisition at a time: the reader thread "ABDData" reads the device (live) or a file
// (replay), records live bytes unchanged, and feeds the report scanner. Start and Stop are called
// from one controlling thread; the sink and the owner are called on the reader thread.
class CAcquisitionEngine : private IThreadFuncInterface {
public:
    // device may be null for replays only; it is not owned and must outlive the engine.
    CAcquisitionEngine(CRadarModule* device, TargetReport& report, ITargetReportSink* sink,
                       IAcquisitionOwner* owner);
    ~CAcquisitionEngine() override;
    CAcquisitionEngine(const CAcquisitionEngine&) = delete;
    CAcquisitionEngine& operator=(const CAcquisitionEngine&) = delete;

    // Switches the module's stream on (live), clears the report, opens the replay or record file
    // and starts the reader thread. Device results are not examined; a file that cannot be
    // opened gives a live run without recording, or a replay that ends at once.
    void StartAcquisition(const AcquisitionOptions& options);
    // Stops and joins the reader thread, stops the device's stream, closes the file.
    void StopAcquisition();

    // Pause and resume the reader thread inside a live acquisition (the stress cycle): the
    // stream is not restarted and the record file stays open.
    void StopReader();
    void RestartReader();

    bool IsRunning() const { return ReaderThread.IsRunning(); }
    bool IsReplay() const { return Options.ReplayMode; }
    // Path of the file being recorded or replayed (empty when none is open).
    std::filesystem::path DataFilePath() const { return OpenFilePath; }
    uint64_t BytesRecorded() const { return Recorded.load(); }
    // When the record file was opened (MS_GetTime), for the time recorded so far.
    uint64_t RecordStartMs() const { return RecordStart; }
    // The replay's steering and position (any thread); tests may set its clock while idle.
    CReplayPlayer& Player() { return Steering; }
    // Totals of the acquisition, over every run of the reader thread.
    ReportScanStats ScanStats() const;
    uint64_t Reports() const { return ReportCount.load(); }

private:
    class PacedHandler;

    int ThreadFunc() override;  // ReaderLoop
    int ReaderLoop();
    void CloseDataFile();
    bool WaitForStop(int ms);
    void StartReaderThread();

    CRadarModule* Device;
    TargetReport& Report;
    ITargetReportSink* Sink;
    IAcquisitionOwner* Owner;
    AcquisitionOptions Options;
    COwnedFile DataFile;
    CTimingCompanionWriter Times;  // beside the record file
    uint64_t RecordStart = 0;
    CReplayPlayer Steering;
    std::filesystem::path OpenFilePath;
    std::atomic<bool> StopRequest{false};
    std::mutex StopMutex;
    std::condition_variable StopSignal;
    CBaseThread ReaderThread;
    std::atomic<uint64_t> Recorded{0};
    std::atomic<uint64_t> ReportCount{0};
    mutable std::mutex StatsMutex;
    ReportScanStats LastStats;
};
