// SPDX-License-Identifier: MIT
#pragma once

// The reason a connection failed, worded from the string table in the window's language: the
// device library hands over what happened (kind, errno, owning group, holder), not sentences.

#include <QString>

#include "platform/device/RadarDevice.h"

// One or two lines for under "Connect to Device Failed": the reason, and for a permission
// refusal what to do about it, naming the group that owns the device (once).
QString WordOpenFailure(const RadarOpenFailure& failure, const QString& port, int baud);
