// SPDX-License-Identifier: MIT
#pragma once

// The record file of a live acquisition: the received bytes exactly as they came, in arrival
// order, no header. Every recording is written here and nowhere else, so whatever goes beside a
// recording (its timing, say) has one place to go.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "device/TimingCompanion.h"
#include "platform/common/FileUtil.h"

class CRecorder {
public:
    CRecorder() = default;
    ~CRecorder();
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;

    // Creates (truncating) the file at path. False with the system's reason in Error().
    bool Open(const std::filesystem::path& path);
    // Creates a new dated file "KestroProTool_<date and time>.dat" in folder (never an existing
    // one, and the folder is not created). False with the reason in Error().
    bool OpenDated(const std::filesystem::path& folder);

    // Appends a stretch of bytes that arrived at arrivalMs (the monotonic clock of MS_GetTime)
    // and hands it to the system at once, so a crash loses nothing already received; its time
    // goes to the timing companion beside the file (NAME.dat.times). On a failure the file is
    // closed with what was written before (Error() says why) and false is returned; later calls
    // do nothing. A dated file (OpenDated) that failed before its first byte is removed with its
    // companion. A companion that cannot be written is given up with one log line; the
    // recording goes on.
    bool Write(const unsigned char* data, size_t n, uint64_t arrivalMs);
    void Close();

    bool IsOpen() const { return static_cast<bool>(File); }
    const std::filesystem::path& Path() const { return FilePath; }
    uint64_t BytesWritten() const { return Written; }
    // The reason in the system's (English) words, for logs and kestro-cli, and its error number,
    // for an owner that words it in its own language; 0 and empty while nothing failed.
    const std::string& Error() const { return LastError; }
    int ErrorNumber() const { return LastErrno; }

private:
    bool Adopt(COwnedFile file, const std::filesystem::path& path, int openErrno);
    void Fail(int error);

    COwnedFile File;
    std::filesystem::path FilePath;
    uint64_t Written = 0;
    bool MadeHere = false;  // opened by OpenDated: a new file of our own
    std::string LastError;
    int LastErrno = 0;
    CTimingCompanionWriter Times;
    uint64_t StartMs = 0;  // when the file was opened: the companion's zero
};
