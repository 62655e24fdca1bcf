// SPDX-License-Identifier: MIT
#include "device/ReplayPlayer.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "device/ReportScanner.h"
#include "platform/common/DbgOutput.h"

namespace {

class CSteadyReplayClock : public IReplayClock {
public:
    int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   int64_t deadlineMs) override {
        // The largest value stands for no deadline and is not converted, since turning it into the
        // clock's finer ticks would overflow.
        if (deadlineMs == std::numeric_limits<int64_t>::max()) {
            cv.wait(lock);
            return;
        }
        const auto deadline =
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadlineMs));
        cv.wait_until(lock, deadline);
    }
};

// Notes where each accepted frame lies in the file.
class CFrameIndexer : public IReportFrameHandler {
public:
    explicit CFrameIndexer(std::vector<ReplayFrameRef>& frames) : Frames(frames) {}
    void OnReportFrame(bool, const unsigned char*, int n) override {
        // The payload length and the end offset give the start: with end 1000 and n 13, the frame
        // begins at 973. Its time stays 0 until the timeline is timed.
        const uint64_t end = Scanner->FrameEndOffset();
        // Header, length, type, 0xAA, payload, 0x55, check byte, trailer.
        Frames.push_back({end - static_cast<uint64_t>(n + 14), end, 0});
    }
    const CReportScanner* Scanner = nullptr;

private:
    std::vector<ReplayFrameRef>& Frames;
};

constexpr int64_t kForever = std::numeric_limits<int64_t>::max();

}  // namespace

IReplayClock& SteadyReplayClock() {
    // Built on first use and shared by all callers.
    static CSteadyReplayClock clock;
    return clock;
}

// Gives the last frame at or before ms, which needs times in ascending order. With times 0, 100,
// 100 and 250, ms 100 gives index 2. A time before the first frame, or an empty list, gives 0.
size_t ReplayTimeline::FrameAt(int64_t ms) const {
    const auto it =
        std::upper_bound(Frames.begin(), Frames.end(), ms,
                         [](int64_t value, const ReplayFrameRef& f) { return value < f.Ms; });
    return it == Frames.begin() ? 0 : static_cast<size_t>(it - Frames.begin()) - 1;
}

bool BuildReplayTimeline(const std::filesystem::path& path, int intervalMs,
                         ReplayTimeline& timeline) {
    timeline = {};
    COwnedFile stream(path, "rb");
    FILE* file = stream.Get();
    if (file == nullptr) {
        return false;
    }
    CFrameIndexer indexer(timeline.Frames);
    CReportScanner scanner(indexer);
    // Scanner and indexer refer to each other, so this pointer is set after both exist and before
    // the first Feed.
    indexer.Scanner = &scanner;
    std::vector<unsigned char> chunk(1 << 16);
    size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        scanner.Feed(chunk.data(), static_cast<int>(n));
    }
    const bool readError = std::ferror(file) != 0;
    stream.Close();
    if (readError) {
        timeline.Frames.clear();
        return false;
    }

    TimingCompanion companion;
    std::string reason;
    const eCOMPANION_STATUS status = LoadTimingCompanion(path, companion, reason);
    if (status == eCOMPANION_STATUS::COMPANION_DAMAGED ||
        status == eCOMPANION_STATUS::COMPANION_MISMATCH) {
        DbgOutputA(2, "Timing companion set aside, replaying at the fixed interval: %s\r\n",
                   reason.c_str());
    }
    if (status != eCOMPANION_STATUS::COMPANION_OK) {
        // Still a success: frame times stay 0 and pacing goes by index and interval instead.
        return true;
    }
    timeline.Timed = true;
    int64_t last = 0;
    for (ReplayFrameRef& f : timeline.Frames) {
        // A frame takes the time of its last byte, when it was complete. Where the companion gives
        // none, it follows the previous frame by one interval: after 400 with interval 100 comes
        // 500.
        const int64_t known = companion.TimeOfByte(f.End - 1);
        f.Ms = known >= 0 ? known : last + intervalMs;
        last = f.Ms;
    }
    return true;
}

// Pacing keeps a position in recording time, RecordMs at clock time AnchorMs, moving at Speed;
// frame k is due when that position reaches the frame's own recording time.
int64_t CReplayPlayer::DueMs(size_t index) const {
    // Speed 0 means unpaced: the due time lies before any clock reading, so frames follow without
    // waiting.
    if (Speed <= 0) {
        return std::numeric_limits<int64_t>::min();
    }
    const size_t n = Timeline.Frames.size();
    if (Timeline.Timed && n > 0 && index >= n) {
        index = n - 1;  // a timed replay ends with its last frame
    }
    // With RecordMs 1000, AnchorMs 5000, speed 2 and a frame at 1600, the wait is 300 and the
    // frame is due at 5300. An overdue frame is due at the anchor itself.
    const double wait = (RecordMsOf(index) - RecordMs) / Speed;
    return AnchorMs + static_cast<int64_t>(std::max(wait, 0.0));
}

double CReplayPlayer::RecordMsOf(size_t index) const {
    if (Timeline.Timed && index < Timeline.Frames.size()) {
        return static_cast<double>(Timeline.Frames[index].Ms);
    }
    return static_cast<double>(index) * IntervalMs;
}

double CReplayPlayer::PositionNow(int64_t nowMs) const {
    // With RecordMs 1000, 400 ms elapsed at speed 1 and the next frame at 1200, the sum 1400 is
    // cut to 1200.
    double position = RecordMs;
    if (!Paused && Speed > 0) {
        position += static_cast<double>(nowMs - AnchorMs) * Speed;
    } else if (Speed <= 0) {
        position = RecordMsOf(Next);
    }
    // Never ahead of the frame not yet shown, so a late reader thread does not skip frames.
    return std::min(position, RecordMsOf(Next));
}

void CReplayPlayer::SetPaused(bool paused) {
    std::lock_guard lock(M);
    if (paused == Paused) {
        return;
    }
    const int64_t now = Clock->NowMs();
    // The position is taken while Paused still has its old value. On resuming, the new anchor
    // keeps the paused time from counting as played.
    RecordMs = PositionNow(now);
    AnchorMs = now;
    Paused = paused;
    Changed.notify_all();
}

void CReplayPlayer::SetSpeed(double speed) {
    std::lock_guard lock(M);
    speed = std::max(speed, 0.0);
    const int64_t now = Clock->NowMs();
    // Time up to now is counted at the old speed, so this comes before Speed changes; the new
    // speed applies from the new anchor on.
    RecordMs = PositionNow(now);
    AnchorMs = now;
    Speed = speed;
    Changed.notify_all();
}

void CReplayPlayer::SeekFrame(size_t index) {
    std::lock_guard lock(M);
    // Just a request, carried out by TakeFrame, which also limits the index to the last frame. A
    // second seek before then replaces the first.
    SeekTo = index;
    Changed.notify_all();
}

void CReplayPlayer::SeekTime(int64_t ms) {
    std::lock_guard lock(M);
    // Without recorded times there is nothing to search, so the call has no effect.
    if (Timeline.Timed) {
        SeekTo = Timeline.FrameAt(ms);
        Changed.notify_all();
    }
}

void CReplayPlayer::Wake() {
    // Set the stop flag before calling this. Holding M keeps the notification from falling between
    // TakeFrame's test of the flag and its wait, where it would be lost.
    std::lock_guard lock(M);
    Changed.notify_all();
}

ReplayProgress CReplayPlayer::Progress() const {
    std::lock_guard lock(M);
    ReplayProgress p;
    p.Timed = Timeline.Timed;
    p.Paused = Paused;
    p.Speed = Speed;
    p.Shown = Next;
    p.Frames = Timeline.Frames.size();
    // Next is the frame still to come, so the position is that of the one before it, or 0 before
    // the first.
    p.PositionMs = Timeline.Timed && Next > 0 ? Timeline.Frames[Next - 1].Ms : 0;
    p.LengthMs = Timeline.LengthMs();
    return p;
}

void CReplayPlayer::Begin(FILE* file, ReplayTimeline timeline, int intervalMs) {
    std::lock_guard lock(M);
    File = file;
    Timeline = std::move(timeline);
    IntervalMs = std::max(intervalMs, 0);
    Paused = false;
    Next = 0;
    SeekTo = SIZE_MAX;
    // Starting at the first frame's own time makes it due at once, even if it was recorded at 5000
    // ms. Needs Timeline and IntervalMs already set. Speed is left as it was.
    RecordMs = RecordMsOf(0);
    AnchorMs = Clock->NowMs();
}

CReplayPlayer::eNEXT CReplayPlayer::TakeFrame(std::vector<unsigned char>& bytes,
                                              const std::atomic<bool>& stop) {
    std::unique_lock lock(M);
    // Each wake-up starts again from the top, because stop, seek, pause or speed may have changed
    // during the wait, or nothing at all.
    for (;;) {
        if (stop.load()) {
            return eNEXT::STOPPED;
        }
        const size_t n = Timeline.Frames.size();
        bool showNow = false;
        // Seeks come before the pause test, so a paused replay still shows the frame sought.
        // Moving the anchor paces later frames from there.
        if (SeekTo != SIZE_MAX) {
            if (n > 0) {
                Next = std::min(SeekTo, n - 1);
                showNow = true;
                RecordMs = RecordMsOf(Next);
                AnchorMs = Clock->NowMs();
            }
            SeekTo = SIZE_MAX;
        }
        if (!showNow) {
            // Tested before the end, so a replay paused after its last frame does not finish and
            // can still be sought back.
            if (Paused) {
                Clock->WaitUntil(lock, Changed, kForever);
                continue;
            }
            const int64_t due = DueMs(Next);
            if (Clock->NowMs() < due) {
                Clock->WaitUntil(lock, Changed, due);
                continue;
            }
            // Tested after the due time, so an untimed replay lets its last frame stand for one
            // interval: 10 frames at 100 ms end at 1000.
            if (Next >= n) {
                return eNEXT::END;
            }
        }
        // The anchor is left alone here, so a frame shown late does not delay the due times of
        // those after it.
        const ReplayFrameRef frame = Timeline.Frames[Next++];
        bytes.resize(static_cast<size_t>(frame.End - frame.Begin));
        // Read under the lock: a frame is small, and a seek must not slip in between.
        const bool read = File != nullptr &&
                          ::fseeko(File, static_cast<off_t>(frame.Begin), SEEK_SET) == 0 &&
                          std::fread(bytes.data(), 1, bytes.size(), File) == bytes.size();
        return read ? eNEXT::FRAME : eNEXT::END;  // a read error ends the replay like its end
    }
}

bool CReplayPlayer::Run(FILE* file, ReplayTimeline timeline, int intervalMs,
                        const std::function<void(const unsigned char*, int)>& show,
                        const std::atomic<bool>& stop) {
    Begin(file, std::move(timeline), intervalMs);
    std::vector<unsigned char> bytes;
    for (;;) {
        switch (TakeFrame(bytes, stop)) {
            case eNEXT::FRAME:
                // TakeFrame has released the lock by now, so show may call the player's controls.
                // The buffer is overwritten by the next frame.
                show(bytes.data(), static_cast<int>(bytes.size()));
                break;
            case eNEXT::END:
                return true;
            case eNEXT::STOPPED:
                return false;
        }
    }
}
