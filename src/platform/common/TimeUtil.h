// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

void MS_Sleep(unsigned ms);
// Milliseconds of a monotonic clock.
uint64_t MS_GetTime();
