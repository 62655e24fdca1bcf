// SPDX-License-Identifier: MIT
#include "platform/common/TimeUtil.h"

#include <chrono>
#include <thread>

// Millisecond waits and timestamps; the steady clock keeps the difference between two readings
// valid when the system time is changed.
void MS_Sleep(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint64_t MS_GetTime() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
