// SPDX-License-Identifier: MIT
#pragma once

// Keeping what a chart shows: its picture as PNG or on the clipboard, its values as CSV.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QDateTime>
#include <QImage>
#include <QString>

#include "session/PresenceHistory.h"

class CWaveWnd;

// The values a gate chart shows, one line per gate: gate, its distance in metres, the energy,
// the threshold, and the learned empty room's highest energy where it is shown.
std::string GateChartCsv(CWaveWnd& chart, bool withLearned);
// The history's samples, oldest first: the clock time, the seconds before now, the state and
// both distances (metres) and energies. nowMs is the steady clock's now, at wall time now.
std::string HistoryCsv(const std::vector<PresenceSample>& samples, int64_t nowMs,
                       const QDateTime& now);

// A new file in folder named by the date and time ("KestroProTool_20270102_071500_123_moving.png");
// empty when folder is empty.
std::filesystem::path DatedExportPath(const std::filesystem::path& folder, const wchar_t* suffix,
                                      const wchar_t* extension);

// Written beside and renamed; false with errno set on failure.
bool SaveImageFile(const QImage& image, const std::filesystem::path& path);
bool SaveTextFile(const std::string& text, const std::filesystem::path& path);
