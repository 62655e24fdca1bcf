// SPDX-License-Identifier: MIT
#pragma once

// The report of what History holds: its samples read as a recording of the last minutes, with
// clock times from now.

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/RecordingAnalysis.h"
#include "session/PresenceHistory.h"

// samples oldest first; nowMs on the samples' clock is the epoch time nowEpochMs.
ReportData HistoryReportData(const std::vector<PresenceSample>& samples,
                             std::optional<TriggerThresholds> thresholds, int64_t nowMs,
                             int64_t nowEpochMs);
