// SPDX-License-Identifier: MIT
#pragma once

// A replay that can be steered: it indexes the frames of a record file, plays them at the pace
// of the timing companion (or a fixed pause per frame without one), and takes pause, seek and
// speed from any thread while the reader thread plays.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/TimingCompanion.h"

// Monotonic milliseconds for pacing; tests substitute a clock they move by hand.
class IReplayClock {
public:
    virtual ~IReplayClock() = default;
    virtual int64_t NowMs() = 0;
    // With lock held: waits until NowMs() >= deadlineMs or cv is notified, whichever is first
    // (a spurious return is allowed; the caller checks again).
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           int64_t deadlineMs) = 0;
};

// The system's steady clock.
IReplayClock& SteadyReplayClock();

struct ReplayFrameRef {
    uint64_t Begin = 0;  // the frame's bytes in the file, [Begin, End)
    uint64_t End = 0;
    int64_t Ms = 0;  // when it arrived, from the recording's start (timed timelines only)
};

struct ReplayTimeline {
    std::vector<ReplayFrameRef> Frames;
    bool Timed = false;  // the times come from a companion that matched the file

    // The frame on show at ms: the last one that had arrived by then (the first before it).
    size_t FrameAt(int64_t ms) const;
    int64_t LengthMs() const { return Timed && !Frames.empty() ? Frames.back().Ms : 0; }
};

// Indexes the accepted report frames of the record file at path. With a companion that matches,
// the timeline is timed (frames past the part it covers follow the last time by intervalMs);
// one that does not is set aside with one log line. False when the file cannot be read.
bool BuildReplayTimeline(const std::filesystem::path& path, int intervalMs,
                         ReplayTimeline& timeline);

struct ReplayProgress {
    bool Timed = false;
    bool Paused = false;
    double Speed = 1.0;  // 0: as fast as possible
    size_t Shown = 0;    // frames shown so far: the position in frames
    size_t Frames = 0;
    int64_t PositionMs = 0;  // time of the frame last shown (timed)
    int64_t LengthMs = 0;
};

constexpr double kReplayFastest = 0.0;

class CReplayPlayer {
public:
    explicit CReplayPlayer(IReplayClock& clock = SteadyReplayClock()) : Clock(&clock) {}

    // Steering, from any thread. A seek shows the frame at once, paused or not.
    void SetPaused(bool paused);
    void SetSpeed(double speed);  // times the recorded pace; kReplayFastest: no pauses at all
    void SeekFrame(size_t index);
    void SeekTime(int64_t ms);  // timed timelines; otherwise ignored
    ReplayProgress Progress() const;

    // Takes a new replay of the frames of timeline in file (not owned; it must stay open while
    // frames are taken). Untimed frames are intervalMs apart. The speed carries over from
    // earlier replays; pause does not.
    void Begin(FILE* file, ReplayTimeline timeline, int intervalMs);
    enum class eNEXT { FRAME, END, STOPPED };
    // Reader thread: waits until the next frame is due and reads its bytes into frame. END at the
    // end of the timeline or on a read error, STOPPED as soon as stop is set (see Wake).
    eNEXT TakeFrame(std::vector<unsigned char>& frame, const std::atomic<bool>& stop);
    // Begin, then every frame to show until the end (true) or a stop (false).
    bool Run(FILE* file, ReplayTimeline timeline, int intervalMs,
             const std::function<void(const unsigned char*, int)>& show,
             const std::atomic<bool>& stop);
    // Makes a waiting TakeFrame look at its stop flag now.
    void Wake();
    // The clock, while no frame is being taken.
    void SetClock(IReplayClock& clock) { Clock = &clock; }

private:
    int64_t DueMs(size_t index) const;
    double RecordMsOf(size_t index) const;
    double PositionNow(int64_t nowMs) const;

    IReplayClock* Clock;
    mutable std::mutex M;
    FILE* File = nullptr;
    std::condition_variable Changed;
    ReplayTimeline Timeline;
    int IntervalMs = 0;
    bool Paused = false;
    double Speed = 1.0;
    size_t Next = 0;           // the frame to show next
    size_t SeekTo = SIZE_MAX;  // a seek not yet carried out
    double RecordMs = 0;       // position in recording time at AnchorMs on the clock
    int64_t AnchorMs = 0;
};
