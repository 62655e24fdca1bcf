#pragma once

// The file side of a replay: the bytes in 1024-byte chunks and the pause after every frame.
// Steering a replay (pausing, seeking, changing its pace) belongs here; the session only asks
// for the next chunk and for the pause after each frame.

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

class CReplaySource {
public:
    static constexpr int kChunkSize = 1024;

    CReplaySource() = default;
    ~CReplaySource();
    CReplaySource(const CReplaySource&) = delete;
    CReplaySource& operator=(const CReplaySource&) = delete;

    // Owner's thread, before the reader starts.
    bool Open(const std::wstring& path);
    void Close();
    bool IsOpen() const { return File != nullptr; }
    const std::wstring& Path() const { return FilePath; }
    void SetInterval(int ms) { IntervalMs.store(ms < 0 ? 0 : ms); }
    int Interval() const { return IntervalMs.load(); }

    // Reader thread: fills buffer until it is full, the file ends or a read fails; 0 at the end
    // (a file that is not open ends at once).
    int Read(unsigned char* buffer, int size);
    // Reader thread, after every accepted frame: the pause before the next one. wait(ms) sleeps
    // up to ms and returns true when the acquisition is being stopped.
    void AfterFrame(const std::function<bool(int)>& wait);

private:
    FILE* File = nullptr;
    std::wstring FilePath;
    std::atomic<int> IntervalMs{100};
};
