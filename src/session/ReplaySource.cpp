#include "ReplaySource.h"

#include "FileUtil.h"

CReplaySource::~CReplaySource() {
    Close();
}

bool CReplaySource::Open(const std::wstring& path) {
    Close();
    File = std::fopen(PathToNative(path.c_str()).c_str(), "rb");
    FilePath = File != nullptr ? path : std::wstring();
    return File != nullptr;
}

void CReplaySource::Close() {
    if (File != nullptr) {
        std::fclose(File);
        File = nullptr;
    }
    FilePath.clear();
}

int CReplaySource::Read(unsigned char* buffer, int size) {
    if (File == nullptr || size <= 0) {
        return 0;
    }
    // fread itself repeats short reads until the chunk is full, the end or an error.
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(size), File));
}

void CReplaySource::AfterFrame(const std::function<bool(int)>& wait) {
    const int ms = IntervalMs.load();
    if (ms > 0) {
        wait(ms);
    }
}
