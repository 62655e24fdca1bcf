// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <filesystem>

#include "FileUtil.h"

// The run's log file: every debug line handed to the debug output is appended to a new dated
// file "KestroProTool_<date>_<time>.log" in the given folder, exactly as it was handed over.
// One instance per process (the debug output knows one such callback).
class CDiagnosticLog {
public:
    CDiagnosticLog() = default;
    ~CDiagnosticLog() { Close(); }
    CDiagnosticLog(const CDiagnosticLog&) = delete;
    CDiagnosticLog& operator=(const CDiagnosticLog&) = delete;

    // Creates the folder (with its parents), creates the file and starts taking lines with time
    // stamps. When the folder or the file cannot be made, the callback is registered all the
    // same and drops every line; the result then is false.
    bool Open(const std::filesystem::path& logFolder);
    // Stops taking lines, then closes the file. Lines after this do not reach the file.
    void Close();

    bool IsOpen() const { return static_cast<bool>(File); }
    // Path of the open file (empty when none).
    const std::filesystem::path& GetFilePath() const { return FilePath; }

    // The debug output's callback: user is the file (or null). Writes the bytes, repeating
    // partial writes; an error drops the rest of the line. Returns the bytes written.
    static int WriteLine(void* user, int reserved, const char* line, int length);

private:
    COwnedFile File;
    bool Registered = false;
    std::filesystem::path FilePath;
};
