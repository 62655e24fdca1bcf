// SPDX-License-Identifier: MIT
#include "main/ChartExport.h"

#include <cerrno>
#include <cstdio>

#include <QBuffer>
#include <QByteArray>

#include "platform/common/BaseString.h"
#include "platform/common/FileUtil.h"
#include "platform/device/RadarProtocol.h"
#include "settings/AtomicFile.h"
#include "wave/WaveWnd.h"

namespace {

std::string Metres(double m) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", m);
    return text;
}

}  // namespace

// The energy series sets the number of rows: with no energy samples only the header comes out, and
// threshold or learned values past its end are left out.
std::string GateChartCsv(CWaveWnd& chart, bool withLearned) {
    const std::vector<int16_t> energy = chart.GetWaveSamples(0);
    const std::vector<int16_t> threshold = chart.GetWaveSamples(1);
    const std::vector<int16_t> learned =
        withLearned ? chart.GetWaveSamples(2) : std::vector<int16_t>{};
    std::string csv = withLearned ? "gate,distance_m,energy,threshold,learned\n"
                                  : "gate,distance_m,energy,threshold\n";
    // A series shorter than the energy gives an empty cell, not a zero, so each row keeps as many
    // columns as the header.
    const auto at = [](const std::vector<int16_t>& v, size_t k) {
        return k < v.size() ? std::to_string(v[k]) : std::string();
    };
    for (size_t k = 0; k < energy.size(); ++k) {
        csv += std::to_string(k) + ',' +
               Metres(static_cast<double>(k) * radar_protocol::GateMetres) + ',' + at(energy, k) +
               ',' + at(threshold, k);
        if (withLearned) {
            csv += ',' + at(learned, k);
        }
        csv += '\n';
    }
    return csv;
}

std::string HistoryCsv(const std::vector<PresenceSample>& samples, int64_t nowMs,
                       const QDateTime& now) {
    std::string csv =
        "time,seconds_ago,state,moving_distance_m,moving_energy,motionless_distance_m,"
        "motionless_energy\n";
    for (const PresenceSample& s : samples) {
        // Samples carry steady clock times, so the wall time is found by going back from now: with
        // nowMs 10000 and Ms 7500, ago is 2500, the time is now less 2.5 s and the second column
        // reads 2.5. Both arguments must be taken at the same moment, or every row's time shifts.
        const int64_t ago = nowMs - s.Ms;
        const QDateTime at = now.addMSecs(-ago);
        char line[160];
        // Distances are divided by 100 to get metres, so 150 is written as 1.50. The temporary
        // strings behind c_str() live until this call ends.
        std::snprintf(line, sizeof line, "%s,%.1f,%u,%s,%u,%s,%u\n",
                      at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString().c_str(),
                      static_cast<double>(ago) / 1000.0, static_cast<unsigned>(s.State),
                      Metres(s.MovingDistance / 100.0).c_str(),
                      static_cast<unsigned>(s.MovingEnergy),
                      Metres(s.MotionlessDistance / 100.0).c_str(),
                      static_cast<unsigned>(s.MotionlessEnergy));
        csv += line;
    }
    return csv;
}

std::filesystem::path DatedExportPath(const std::filesystem::path& folder, const wchar_t* suffix,
                                      const wchar_t* extension) {
    if (folder.empty()) {
        return {};
    }
    std::wstring name;
    const std::wstring where = AnsiToWide(folder.native());
    // A result of 0 means no name was made; the caller then gets an empty path, as for an empty
    // folder.
    if (GetFileNameByDateW(name, extension, L"KestroProTool_", suffix, 0, 1, 0, where.c_str()) ==
        0) {
        return {};
    }
    return folder / WideToAnsi(name);
}

bool SaveImageFile(const QImage& image, const std::filesystem::path& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded in memory first, so a null image or a failed encoding leaves the file
    // at path untouched.
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        errno = EINVAL;
        return false;
    }
    return SaveTextFile(png.toStdString(), path);
}

// Takes the length from text.size(), so PNG bytes with zeros in them are written whole.
bool SaveTextFile(const std::string& text, const std::filesystem::path& path) {
    // Cleared so that an error left by an earlier call is not reported as this one's; a failure
    // that sets none becomes EIO.
    errno = 0;
    if (!WriteFileAtomically(path.native(), text.data(), text.size())) {
        if (errno == 0) {
            errno = EIO;
        }
        return false;
    }
    return true;
}
