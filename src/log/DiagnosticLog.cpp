// SPDX-License-Identifier: MIT
#include "DiagnosticLog.h"

#include <cerrno>

#include <unistd.h>

#include "DbgOutput.h"

bool CDiagnosticLog::Open(const std::filesystem::path& logFolder) {
    Close();
    std::error_code ec;
    if (!logFolder.empty()) {
        std::filesystem::create_directories(logFolder, ec);
    }
    if (!logFolder.empty() && std::filesystem::is_directory(logFolder, ec)) {
        std::filesystem::path path;
        File = CreateFileByDate(logFolder, "KestroProTool_", ".log", path);
        if (File) {
            FilePath = std::move(path);
        }
    }
    Registered = DbgOutputAddCallback(&CDiagnosticLog::WriteLine, File.Get()) != 0;
    DbgOutputSetTimeType(1);
    return static_cast<bool>(File);
}

void CDiagnosticLog::Close() {
    // The callback goes first, so that no line is written to a closed file.
    if (Registered) {
        DbgOutputDelCallback(&CDiagnosticLog::WriteLine);
        Registered = false;
    }
    File.Close();
    FilePath.clear();
}

int CDiagnosticLog::WriteLine(void* user, int /*reserved*/, const char* line, int length) {
    auto* file = static_cast<FILE*>(user);
    if (file == nullptr || line == nullptr || length <= 0) {
        return 0;
    }
    // Straight to the descriptor: nothing waits in a buffer when the process dies, and the
    // stream lock keeps a line's partial writes together if callers ever run side by side.
    const int fd = ::fileno(file);
    int written = 0;
    ::flockfile(file);
    while (written < length) {
        const ssize_t n = ::write(fd, line + written, static_cast<size_t>(length - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<int>(n);
    }
    ::funlockfile(file);
    return written;
}
