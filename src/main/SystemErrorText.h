// SPDX-License-Identifier: MIT
#pragma once

// A system error number as the window says it: the common reasons a file cannot be made, read or
// written in the window's language with the number beside them, any other as its number only.
// The system's own words (strerror) are English whatever the window speaks; they stay in the log.

#include <QString>

// "the disk is full (system error 28)"; an unlisted number "system error 1234".
QString SystemErrorWords(int error);
