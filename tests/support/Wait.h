// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/common/TimeUtil.h"

namespace testwait {

// Waits for a condition that must come true; the bound only keeps a broken build from hanging.
template <class F>
bool Until(F condition, int timeoutMs = 20000) {
    const uint64_t end = MS_GetTime() + static_cast<uint64_t>(timeoutMs);
    while (!condition()) {
        if (MS_GetTime() > end) {
            return false;
        }
        MS_Sleep(10);
    }
    return true;
}

}  // namespace testwait
