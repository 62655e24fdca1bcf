// SPDX-License-Identifier: MIT
#include "session/ReplaySource.h"

#include <algorithm>
#include <cstring>

#include "platform/common/FileUtil.h"

CReplaySource::~CReplaySource() {
    Close();
}

bool CReplaySource::Open(const std::filesystem::path& path) {
    Close();
    // Only a recording on disk: opening a FIFO would wait for its writer, and a device such as
    // /dev/zero would be indexed without end.
    if (!CheckReadableRegularFile(path)) {
        return false;
    }
    ReplayTimeline timeline;
    if (!BuildReplayTimeline(path, IntervalMs.load(), timeline)) {
        return false;
    }
    File = COwnedFile(path, "rb");
    if (!File) {
        return false;
    }
    FilePath = path;
    Steering.Begin(File.Get(), std::move(timeline), IntervalMs.load());
    return true;
}

void CReplaySource::Close() {
    // An empty replay, so that the position reads as nothing open and no frame is taken from a
    // closed file.
    Steering.Begin(nullptr, {}, IntervalMs.load());
    File.Close();
    FilePath.clear();
    Frame.clear();
    Handed = 0;
}

int CReplaySource::Read(unsigned char* buffer, int size, const std::atomic<bool>& stop) {
    if (!File || size <= 0) {
        return 0;
    }
    if (Handed >= Frame.size()) {
        Handed = 0;
        if (Steering.TakeFrame(Frame, stop) != CReplayPlayer::eNEXT::FRAME) {
            Frame.clear();
            return 0;
        }
    }
    const size_t n = std::min(Frame.size() - Handed, static_cast<size_t>(size));
    std::memcpy(buffer, Frame.data() + Handed, n);
    Handed += n;
    return static_cast<int>(n);
}
