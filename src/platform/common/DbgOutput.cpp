// SPDX-License-Identifier: MIT
#include "platform/common/DbgOutput.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <sys/time.h>

namespace dbg_detail {
// Formats printf-style debug lines and passes them to the registered callbacks. The listener list
// is changed and walked under one mutex, while this counter mirrors its size so that the
// DbgOutputA macro can skip formatting without taking the lock. Adding or removing a listener must
// therefore update the counter too.
std::atomic<int> ListenerCount{0};
}

namespace {

struct Listener {
    DbgOutputCallback Callback;
    void* User;
};

// Recursive, so a callback that itself writes a debug line can lock again on the same thread.
std::recursive_mutex& ListenerMutex() {
    static std::recursive_mutex m;
    return m;
}

std::vector<Listener>& Listeners() {
    static std::vector<Listener> l;
    return l;
}

std::atomic<int> TimeType{0};

size_t FormatStamp(char* out, size_t size) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    const int n =
        std::snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(tv.tv_usec / 1000));
    // snprintf returns the length without the terminating zero, so the message starts on that zero
    // and overwrites it.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

void dbg_detail::Output(int /*level*/, const char* format, ...) {
    if (format == nullptr) {
        return;
    }
    char small[512];
    size_t stamp =
        TimeType.load(std::memory_order_relaxed) == 1 ? FormatStamp(small, sizeof small) : 0;
    va_list args;
    va_start(args, format);
    // A va_list can be walked only once; the copy serves the first attempt and args stays fresh
    // for a second one.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small + stamp, sizeof small - stamp, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(args);
        return;
    }
    std::string big;
    const char* line = small;
    // Equality also means truncation, since the terminating zero needs a byte: a 24-byte stamp
    // leaves room for 487 characters, and 488 go to the heap string.
    if (stamp + static_cast<size_t>(n) >= sizeof small) {
        big.assign(small, stamp);
        big.resize(stamp + static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data() + stamp, static_cast<size_t>(n) + 1, format, args);
        big.resize(stamp + static_cast<size_t>(n));
        line = big.data();
    }
    va_end(args);

    const int length = static_cast<int>(stamp) + n;
    // Holding the lock while calling keeps DbgOutputDelCallback from returning mid-call.
    std::lock_guard<std::recursive_mutex> lock(ListenerMutex());
    for (const Listener& l : Listeners()) {
        l.Callback(l.User, 0, line, length);
    }
}

int DbgOutputAddCallback(DbgOutputCallback callback, void* user) {
    if (callback == nullptr) {
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(ListenerMutex());
    for (Listener& l : Listeners()) {
        // The callback alone is the key, so one function cannot be registered twice with different
        // user values.
        if (l.Callback == callback) {
            l.User = user;
            return 1;
        }
    }
    Listeners().push_back({callback, user});
    dbg_detail::ListenerCount.store(static_cast<int>(Listeners().size()));
    return 1;
}

int DbgOutputDelCallback(DbgOutputCallback callback) {
    std::lock_guard<std::recursive_mutex> lock(ListenerMutex());
    auto& all = Listeners();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->Callback == callback) {
            all.erase(it);
            dbg_detail::ListenerCount.store(static_cast<int>(all.size()));
            return 1;
        }
    }
    return 0;
}

void DbgOutputSetTimeType(int type) {
    TimeType.store(type);
}
