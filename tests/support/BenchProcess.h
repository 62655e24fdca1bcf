// SPDX-License-Identifier: MIT
#pragma once

// What the benchmarks that run programs share: a process's CPU time, state and memory from /proc,
// and their --stream_seconds=N option.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace benchprocess {

inline std::string StatLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// User and system CPU, in seconds; also of a process that has ended and is not yet reaped.
inline double CpuSeconds(pid_t pid) {
    const std::string all = StatLine(pid);
    const size_t close = all.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(all.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) {
            utime = std::atof(f.c_str());
        } else if (i == 15) {
            stime = std::atof(f.c_str());
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Ended (a zombie, its times still readable) or gone.
inline bool Ended(pid_t pid) {
    const std::string all = StatLine(pid);
    const size_t close = all.rfind(')');
    return close == std::string::npos || all.compare(close + 2, 1, "Z") == 0;
}

inline double ResidentMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return -1;
}

// The value of --stream_seconds=N among the arguments (at least 1), or fallback.
inline int StreamSeconds(int argc, char** argv, int fallback) {
    int seconds = fallback;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--stream_seconds=", 17) == 0) {
            seconds = std::max(1, std::atoi(argv[i] + 17));
        }
    }
    return seconds;
}

}  // namespace benchprocess
