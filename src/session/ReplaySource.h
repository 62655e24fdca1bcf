// SPDX-License-Identifier: MIT
#pragma once

// The file side of a replay: the record file's frames, each handed over when it is due — at the
// pace of the file's timing companion, or a fixed pause per frame without one — and the steering
// (pause, seek, speed) that the owner applies from its own thread while the reader plays.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "device/ReplayPlayer.h"
#include "platform/common/FileUtil.h"

class CReplaySource {
public:
    static constexpr int kChunkSize = 1024;

    CReplaySource() = default;
    ~CReplaySource();
    CReplaySource(const CReplaySource&) = delete;
    CReplaySource& operator=(const CReplaySource&) = delete;

    // Owner's thread, before the reader starts. Open indexes the file's frames (and their times,
    // when its companion matches); the interval is the pause per frame without times.
    bool Open(const std::filesystem::path& path);
    void Close();
    bool IsOpen() const { return static_cast<bool>(File); }
    const std::filesystem::path& Path() const { return FilePath; }
    void SetInterval(int ms) { IntervalMs.store(ms < 0 ? 0 : ms); }
    // Tests pace a replay by a clock of their own (while no replay runs).
    void SetClock(IReplayClock& clock) { Steering.SetClock(clock); }

    // Steering and position, from any thread; they apply to the replay that is open.
    CReplayPlayer& Player() { return Steering; }
    ReplayProgress Progress() const { return Steering.Progress(); }

    // Reader thread: waits until the next frame is due and copies it into buffer (a frame longer
    // than size comes in pieces, without a pause between them). 0 at the end of the file, after a
    // read error, when no file is open, or as soon as stop is set.
    int Read(unsigned char* buffer, int size, const std::atomic<bool>& stop);
    // Wakes a Read that waits for its frame, to look at its stop flag.
    void Wake() { Steering.Wake(); }

private:
    COwnedFile File;
    std::filesystem::path FilePath;
    std::atomic<int> IntervalMs{100};
    CReplayPlayer Steering;
    std::vector<unsigned char> Frame;  // the frame being handed over
    size_t Handed = 0;                 // of Frame
};
