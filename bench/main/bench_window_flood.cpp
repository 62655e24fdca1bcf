// SPDX-License-Identifier: MIT
// The window under a module that reports as fast as the line carries (a USB module is not held to
// the baud rate): resident memory (aim: flat, under 150 MB), the longest time the GUI thread did
// not serve its events (aim: under 100 ms), the time Stop takes (aim: under 200 ms), how much
// the diagnostic log grew (aim: under 20 MB), how often a chart repainted (aim: at most 60 a
// second) and whether the record file holds whole frames only (a lost chunk cuts one short), over
// a run of the given seconds. The module runs in a process of its own.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include "WindowBench.h"
#include "device/ReportScanner.h"

namespace {

double FolderMiB(const std::filesystem::path& folder) {
    std::error_code ec;
    uintmax_t bytes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (e.is_regular_file(ec)) {
            bytes += e.file_size(ec);
        }
    }
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Counts the paints of a widget.
class CPaintCounter : public QObject {
public:
    uint64_t Paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++Paints;
        }
        return false;
    }
};

// Bytes of the record files in folder that do not belong to a whole accepted frame: a chunk lost
// on the way to the file shows as a frame cut short (at most one partial frame at each end is
// expected: the recording starts and stops mid-stream).
struct RecordCheck {
    uint64_t Bytes = 0;
    uint64_t FrameBytes = 0;
    uint64_t BadTrailers = 0;
};

RecordCheck CheckRecords(const std::filesystem::path& folder) {
    struct Counter : IReportFrameHandler {
        uint64_t Bytes = 0;
        void OnReportFrame(bool, const unsigned char*, int n) override {
            Bytes += static_cast<uint64_t>(n) + 14;  // header, length, type, markers, trailer
        }
    };
    RecordCheck check;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".dat") {
            continue;
        }
        Counter counter;
        CReportScanner scanner(counter);
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> chunk(1 << 20);
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
               in.gcount() > 0) {
            check.Bytes += static_cast<uint64_t>(in.gcount());
            scanner.Feed(reinterpret_cast<const unsigned char*>(chunk.data()),
                         static_cast<int>(in.gcount()));
        }
        check.FrameBytes += counter.Bytes;
        check.BadTrailers += scanner.Stats().BadTrailers;
    }
    return check;
}

void BM_WindowUnderAFlood(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const BenchFolder folder("kestro-flood");
        if (folder.Root.empty()) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const std::filesystem::path& root = folder.Root;
        QProcess sim;
        const std::optional<std::string> port = StartSimulatorProcess(sim, 0);
        if (!port) {
            state.SkipWithError("the simulated module did not start");
            return;
        }
        double rssStart = 0;
        double rssPeak = 0;
        double rssEnd = 0;
        qint64 longestGapMs = 0;
        qint64 stopMs = -1;
        uint64_t reports = 0;
        uint64_t chartPaints = 0;
        {
            WindowRig rig(root, {*port});
            COlvekKestroProToolDlg& window = *rig.Window;
            if (!rig.Connect()) {
                state.SkipWithError("no connection to the simulated module");
                return;
            }
            // Recording, so that the file can be checked for lost bytes.
            auto* save = qobject_cast<QAbstractButton*>(window.GetDlgItem(IDC_CHECK_SAVE_DATA));
            if (save != nullptr && !save->isChecked()) {
                save->click();
            }
            CPaintCounter paints;
            window.GetDlgItem(IDC_WAVE_MOVING)->installEventFilter(&paints);
            window.OnStart();
            rssStart = ResidentMiB();
            // A 10 ms timer on the GUI thread: the longest gap between its ticks is the longest
            // time the thread served nothing.
            QElapsedTimer sinceTick;
            sinceTick.start();
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                longestGapMs = std::max(longestGapMs, sinceTick.restart());
                rssPeak = std::max(rssPeak, ResidentMiB());
            });
            ticker.start(10);
            RunEventLoopFor(seconds * 1000);
            ticker.stop();
            chartPaints = paints.Paints;
            rssEnd = ResidentMiB();
            reports = window.GetReportCounter();
            QElapsedTimer stopping;
            stopping.start();
            window.OnStart();  // Stop
            stopMs = stopping.elapsed();
        }
        const double logMiB = FolderMiB(root / "Log");
        const RecordCheck record = CheckRecords(root);
        sim.terminate();
        sim.waitForFinished(5000);
        state.SetIterationTime(seconds);
        state.counters["rss_start_mib"] = rssStart;
        state.counters["rss_peak_mib"] = rssPeak;
        state.counters["rss_end_mib"] = rssEnd;
        state.counters["gui_longest_gap_ms"] = static_cast<double>(longestGapMs);
        state.counters["stop_ms"] = static_cast<double>(stopMs);
        state.counters["log_mib"] = logMiB;
        state.counters["reports_per_s"] = static_cast<double>(reports) / seconds;
        state.counters["chart_paints_per_s"] = static_cast<double>(chartPaints) / seconds;
        state.counters["record_mib"] = static_cast<double>(record.Bytes) / (1 << 20);
        state.counters["record_bytes_outside_frames"] =
            static_cast<double>(record.Bytes - std::min(record.Bytes, record.FrameBytes));
        state.counters["record_bad_trailers"] = static_cast<double>(record.BadTrailers);
    }
}
BENCHMARK(BM_WindowUnderAFlood)->Arg(60)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(argc, argv);
}
