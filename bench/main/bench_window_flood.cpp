// The window under a module that reports as fast as the line carries (a USB module is not held to
// the baud rate): resident memory (aim: flat, under 150 MB), the longest time the GUI thread did
// not serve its events (aim: under 100 ms), the time Stop takes (aim: under 200 ms) and how much
// the diagnostic log grew (aim: under 20 MB), over a run of the given seconds. The module runs in
// a process of its own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include "AppStartup.h"
#include "OlvekKestroProToolDlg.h"

namespace {

class CSilentPrompts final : public IUserPrompts {
public:
    void MessageBox(QWidget*, const QString&, const QString&, eMESSAGE_ICON, bool) override {}
    std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> BrowseForFolder(QWidget*, const QString&) override {
        return std::nullopt;
    }
    void ShowAbout(QWidget*, const QString&, const QString&) override {}
};

double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0.0;
}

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

void BM_WindowUnderAFlood(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        char pattern[] = "/tmp/kestro-flood.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const std::filesystem::path root = pattern;
        QProcess sim;
        sim.start(QStringLiteral(KESTRO_CLI_PATH),
                  {QStringLiteral("simulate"), QStringLiteral("--rate"), QStringLiteral("0"),
                   QStringLiteral("--no-announce")});
        if (!sim.waitForReadyRead(10000)) {
            state.SkipWithError("the simulated module did not start");
            return;
        }
        const std::string port = QString::fromLocal8Bit(sim.readLine()).trimmed().toStdString();
        double rssStart = 0;
        double rssPeak = 0;
        double rssEnd = 0;
        qint64 longestGapMs = 0;
        qint64 stopMs = -1;
        uint64_t reports = 0;
        {
            const std::wstring wroot = QString::fromStdString(root.string()).toStdWString();
            const AppFolders folders{wroot, wroot};
            StartupState startup;
            PrepareStartup(startup, folders);
            CSilentPrompts prompts;
            MainWindowContext context;
            context.Settings = &startup.Document;
            context.SettingsPath = startup.SettingsPath;
            context.LogFolder = LogFolderPath(folders);
            context.SaveDataFolder = SaveDataFolderPath(folders);
            context.Prompts = &prompts;
            context.PreferredPorts = {port};
            COlvekKestroProToolDlg window(context);
            window.show();
            window.OnConnect();
            if (window.IsConnected() == 0) {
                state.SkipWithError("no connection to the simulated module");
                return;
            }
            qobject_cast<QAbstractButton*>(window.GetDlgItem(IDC_CHECK_ENGINEERING))
                ->setChecked(true);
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
            QEventLoop loop;
            QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
            ticker.stop();
            rssEnd = ResidentMiB();
            reports = window.GetReportCounter();
            QElapsedTimer stopping;
            stopping.start();
            window.OnStart();  // Stop
            stopMs = stopping.elapsed();
            window.close();
        }
        const double logMiB = FolderMiB(root / "Log");
        sim.terminate();
        sim.waitForFinished(5000);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        state.SetIterationTime(seconds);
        state.counters["rss_start_mib"] = rssStart;
        state.counters["rss_peak_mib"] = rssPeak;
        state.counters["rss_end_mib"] = rssEnd;
        state.counters["gui_longest_gap_ms"] = static_cast<double>(longestGapMs);
        state.counters["stop_ms"] = static_cast<double>(stopMs);
        state.counters["log_mib"] = logMiB;
        state.counters["reports_per_s"] = static_cast<double>(reports) / seconds;
    }
}
BENCHMARK(BM_WindowUnderAFlood)->Arg(60)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    InitKestroResources();
    InstallDialogFontSubstitutes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
