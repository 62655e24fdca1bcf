// SPDX-License-Identifier: MIT
#include "Acquisition.h"

#include <vector>

#include "DbgOutput.h"
#include "FileUtil.h"
#include "RadarCommandBracket.h"
#include "RadarProtocol.h"
#include "TimeUtil.h"

namespace {
constexpr int kReplayChunk = 1024;
}  // namespace

// The frame handler of a run: counts reports. The counts go on from the reader's earlier runs
// within the same acquisition (the stress cycle). A replay is paced by its player.
class CAcquisitionEngine::PacedHandler : public CReportFrameHandler {
public:
    explicit PacedHandler(CAcquisitionEngine& engine)
        : CReportFrameHandler(engine.Report, engine.Sink),
          Engine(engine),
          EarlierReports(engine.ReportCount.load()) {}
    // Stores a total instead of adding, because the handler's own counts cover the whole run: with
    // 40 earlier reports, 5 basic and 2 engineering ones give 47.
    void AfterFrame() override {
        Engine.ReportCount.store(EarlierReports + Basic() + Engineering(),
                                 std::memory_order_relaxed);
        if (Engine.Owner != nullptr) {
            Engine.Owner->OnFrameHandled();
        }
    }

private:
    CAcquisitionEngine& Engine;
    uint64_t EarlierReports;
};

CAcquisitionEngine::CAcquisitionEngine(CRadarModule* device, TargetReport& report,
                                       ITargetReportSink* sink, IAcquisitionOwner* owner)
    : Device(device), Report(report), Sink(sink), Owner(owner) {}

// The reader thread uses this object's members, so it is joined before they are destroyed.
CAcquisitionEngine::~CAcquisitionEngine() {
    if (IsRunning()) {
        StopAcquisition();
    }
    CloseDataFile();
}

void CAcquisitionEngine::StartAcquisition(const AcquisitionOptions& options) {
    // The reader reads Options and DataFile without a lock, so a running one must end before
    // either is replaced.
    if (IsRunning()) {
        StopAcquisition();
    }
    Options = options;
    if (!Options.ReplayMode && Device != nullptr) {
        CCommandBracket bracket(*Device);
        Device->SendCommand(Options.EngineeringMode ? radar_protocol::CmdEngineeringOn
                                                    : radar_protocol::CmdEngineeringOff,
                            {}, CRadarModule::StatusWord, radar_protocol::CommandTimeoutMs);
        Device->StartStream();
    }
    Report.Clear();
    // A replay that ended by itself leaves its file open, as the loop does not close it.
    CloseDataFile();
    Recorded = 0;
    // Totals are zeroed before the thread starts, since each reader run takes its starting values
    // from ReportCount and LastStats.
    ReportCount = 0;
    {
        std::lock_guard<std::mutex> lock(StatsMutex);
        LastStats = {};
    }
    if (Options.ReplayMode) {
        ReplayTimeline timeline;
        if (BuildReplayTimeline(Options.ReplayFile, Options.ReplayInterval, timeline)) {
            DataFile = COwnedFile(Options.ReplayFile, "rb");
        }
        if (DataFile) {
            OpenFilePath = Options.ReplayFile;
        }
        // The player gets only the raw handle, null if the timeline or the file failed; DataFile
        // stays the owner.
        Steering.Begin(DataFile.Get(), std::move(timeline), Options.ReplayInterval);
    } else if (!Options.RecordFile.empty()) {
        DataFile = COwnedFile(Options.RecordFile, "wb");
        if (DataFile) {
            OpenFilePath = Options.RecordFile;
        }
    } else if (Options.SaveData) {
        // The folder is not created here: a folder that does not exist means no recording.
        DataFile = CreateFileByDate(Options.SaveDataPath, "KestroProTool_", ".dat", OpenFilePath);
    }
    if (!Options.ReplayMode && DataFile) {
        RecordStart = MS_GetTime();
        std::string why;
        // A failure here is only logged; the loop then records the bytes without times.
        if (!Times.Open(OpenFilePath, &why)) {
            DbgOutputA(2, "Recording without its timing companion: %s\r\n", why.c_str());
        }
    }
    StartReaderThread();
}

void CAcquisitionEngine::StartReaderThread() {
    {
        std::lock_guard<std::mutex> lock(StopMutex);
        // Cleared before the thread starts, or a flag left from the last stop would end the loop
        // at once.
        StopRequest = false;
    }
    ReaderThread.StartThread("ABDData", this, 0, 0, 0x400000, 0);
}

void CAcquisitionEngine::StopReader() {
    {
        std::lock_guard<std::mutex> lock(StopMutex);
        // Set under the mutex so that WaitForStop cannot miss the signal between testing the flag
        // and going to sleep.
        StopRequest = true;
    }
    StopSignal.notify_all();
    Steering.Wake();
    ReaderThread.StopThread();
}

void CAcquisitionEngine::RestartReader() {
    if (!IsRunning()) {
        StartReaderThread();
    }
}

void CAcquisitionEngine::StopAcquisition() {
    StopReader();
    // Runs after the reader has ended, so no read is in progress when the stream stops and no
    // write when the file closes.
    if (Device != nullptr) {
        Device->StopStream();
    }
    CloseDataFile();
}

void CAcquisitionEngine::CloseDataFile() {
    Times.Close();
    // Takes the handle away from the player before DataFile closes it.
    Steering.Begin(nullptr, {}, Options.ReplayInterval);
    DataFile.Close();
    OpenFilePath.clear();
}

// True when a stop is requested, at once if it already was; false after ms milliseconds without
// one.
bool CAcquisitionEngine::WaitForStop(int ms) {
    std::unique_lock<std::mutex> lock(StopMutex);
    return StopSignal.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return StopRequest.load(); });
}

ReportScanStats CAcquisitionEngine::ScanStats() const {
    std::lock_guard<std::mutex> lock(StatsMutex);
    return LastStats;
}

int CAcquisitionEngine::ThreadFunc() {
    return ReaderLoop();
}

int CAcquisitionEngine::ReaderLoop() {
    const bool replay = Options.ReplayMode;
    const int chunkSize = replay ? kReplayChunk : radar_protocol::ReadChunkSize;
    std::vector<unsigned char> chunk(static_cast<size_t>(chunkSize));
    PacedHandler handler(*this);
    CReportScanner scanner(handler);
    // The new scanner counts from zero, so the totals of earlier runs are kept here as a base.
    const ReportScanStats earlier = ScanStats();
    while (!StopRequest.load()) {
        int n = 0;
        if (replay) {
            // One frame when it is due; nothing at the end, on a read error or a stop.
            if (Steering.TakeFrame(chunk, StopRequest) != CReplayPlayer::eNEXT::FRAME) {
                // A stop leaves without OnReplayEnd; the other results fall through with n = 0 and
                // report the end.
                if (StopRequest.load()) {
                    break;
                }
                n = 0;
            } else {
                n = static_cast<int>(chunk.size());
            }
        } else if (Device == nullptr) {
            // Nothing to read from: wait as a read would, so the loop never spins.
            WaitForStop(radar_protocol::LiveReadTimeoutMs);
            continue;
        } else {
            n = Device->Read(chunk, radar_protocol::LiveReadTimeoutMs);
        }
        if (n <= 0) {
            if (replay) {
                if (Owner != nullptr) {
                    Owner->OnReplayEnd();
                }
                break;
            }
            // A live read without data is not an end: the loop tests StopRequest and reads again.
            continue;
        }
        // Bytes count as recorded, and get a time, only when both write and flush succeed; they
        // are scanned either way. With RecordStart 5000, a chunk at 5250 is timed 250.
        if (!replay && DataFile) {
            // Flushed per read so a crash loses nothing already received.
            if (std::fwrite(chunk.data(), 1, static_cast<size_t>(n), DataFile.Get()) ==
                    static_cast<size_t>(n) &&
                std::fflush(DataFile.Get()) == 0) {
                Recorded.fetch_add(static_cast<uint64_t>(n));
                if (Times.IsOpen()) {
                    Times.Append(chunk.data(), static_cast<size_t>(n),
                                 static_cast<int64_t>(MS_GetTime() - RecordStart));
                }
            }
        }
        scanner.Feed(chunk.data(), n, &StopRequest);
        const ReportScanStats& run = scanner.Stats();
        // Locked only after Feed, so a callback made during it can call ScanStats without
        // deadlock. The sums are assigned, not accumulated: 100 earlier frames and 20 in this run
        // give 120, however many chunks brought them.
        std::lock_guard<std::mutex> lock(StatsMutex);
        LastStats.Frames = earlier.Frames + run.Frames;
        LastStats.Dropped = earlier.Dropped + run.Dropped;
        LastStats.BadTrailers = earlier.BadTrailers + run.BadTrailers;
    }
    return 0;
}
