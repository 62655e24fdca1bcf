// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>

// Receives every finished debug line: user value, a reserved value, the line's bytes and length.
// Returns the number of bytes it took.
using DbgOutputCallback = int (*)(void* user, int reserved, const char* line, int length);

namespace dbg_detail {
extern std::atomic<int> ListenerCount;
void Output(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace dbg_detail

// Formats one debug line and hands it, time-stamped, to every registered callback. Without a
// callback nothing is formatted, so hot paths may call it freely.
#define DbgOutputA(level, ...)                                                  \
    do {                                                                        \
        if (::dbg_detail::ListenerCount.load(std::memory_order_relaxed) != 0) { \
            ::dbg_detail::Output((level), __VA_ARGS__);                         \
        }                                                                       \
    } while (0)

// Non-zero on success; a callback already registered gets the new user value.
int DbgOutputAddCallback(DbgOutputCallback callback, void* user);
// After this returns the callback is not running and is never called again.
int DbgOutputDelCallback(DbgOutputCallback callback);
// 0: no time stamp; 1: local date and time with milliseconds in front of each line.
void DbgOutputSetTimeType(int type);
