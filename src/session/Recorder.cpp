// SPDX-License-Identifier: MIT
#include "session/Recorder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "device/TimingCompanion.h"
#include "platform/common/DbgOutput.h"
#include "platform/common/FileUtil.h"
#include "platform/common/TimeUtil.h"

// Writes received bytes to a record file and passes each stretch's arrival time to a timing
// companion. Both ways of opening first close the old recording and end in Adopt, which resets the
// state that Write then advances. Write flushes a stretch before timing it, and a failure there
// closes both files. The reason for a failure outlives the closing, until a later open clears or
// replaces it.
CRecorder::~CRecorder() {
    Close();
}

bool CRecorder::Adopt(COwnedFile file, const std::filesystem::path& path, int openErrno) {
    Written = 0;
    if (!file) {
        Fail(openErrno);
        FilePath.clear();
        return false;
    }
    File = std::move(file);
    FilePath = path;
    LastError.clear();
    LastErrno = 0;
    StartMs = MS_GetTime();
    std::string why;
    if (!Times.Open(path, &why)) {
        DbgOutputA(2, "Recording without its timing companion: %s\r\n", why.c_str());
    }
    return true;
}

bool CRecorder::Open(const std::filesystem::path& path) {
    Close();
    errno = 0;
    COwnedFile file(path, "wb");
    const int error = errno;
    MadeHere = false;
    return Adopt(std::move(file), path, error);
}

bool CRecorder::OpenDated(const std::filesystem::path& folder) {
    Close();
    std::filesystem::path path;
    errno = 0;
    COwnedFile file = CreateFileByDate(folder, "KestroProTool_", ".dat", path);
    const int error = errno;
    MadeHere = true;  // a new name: nothing of anyone else's
    return Adopt(std::move(file), path, error);
}

bool CRecorder::Write(const unsigned char* data, size_t n, uint64_t arrivalMs) {
    if (!File) {
        return false;
    }
    errno = 0;
    const size_t put = std::fwrite(data, 1, n, File.Get());
    if (put == n && std::fflush(File.Get()) == 0) {
        Written += n;
        // After the bytes are in the file, so the companion never covers more than it holds.
        if (Times.IsOpen()) {
            const int64_t ms = arrivalMs > StartMs ? static_cast<int64_t>(arrivalMs - StartMs) : 0;
            if (!Times.Append(data, n, ms)) {
                DbgOutputA(2, "Timing companion %s given up: write failed\r\n",
                           Times.Path().c_str());
            }
        }
        return true;
    }
    Times.Close();
    const int error = errno;
    // What reached the file stays; the rest of the buffer is given up.
    File.Close();
    Fail(error);
    std::error_code ec;
    if (Written == 0 && MadeHere && std::filesystem::is_regular_file(FilePath, ec) &&
        std::filesystem::file_size(FilePath, ec) == 0 && !ec) {
        // Nothing was recorded: the empty file and its companion would only look like a
        // recording. Only a new dated file of our own is removed, never a file named to us.
        std::filesystem::remove(TimingCompanionPath(FilePath), ec);
        std::filesystem::remove(FilePath, ec);
    }
    return false;
}

void CRecorder::Close() {
    Times.Close();
    if (File && !File.Close() && LastError.empty()) {
        Fail(errno);
    }
}

void CRecorder::Fail(int error) {
    // A failure that left errno at 0 is reported as EIO, so ErrorNumber() is not 0 after it.
    LastErrno = error != 0 ? error : EIO;
    LastError = std::strerror(LastErrno);
}
