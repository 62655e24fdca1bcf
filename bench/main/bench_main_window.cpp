// SPDX-License-Identifier: MIT
// The window's costs: start-up to the first shown frame (aim: under 100 ms), CPU time while
// streaming engineering reports at 20 per second (aim: under 1.5 % of one core) with the resident
// memory at its end (aim: under 60 MB), and the delay from a frame leaving the simulated module to
// the target text changing (aim: median under 3 ms, p95 under 5 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "AppStartup.h"
#include "OlvekKestroProToolDlg.h"
#include "SimulatedModule.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// A program folder of its own for each run.
struct BenchFolder {
    BenchFolder() {
        char pattern[] = "/tmp/kestro-bench.XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            Root = pattern;
        }
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
    }
    std::filesystem::path Root;
};

struct WindowRig {
    explicit WindowRig(std::vector<std::string> ports) {
        const AppFolders folders{Folder.Root, Folder.Root};
        PrepareStartup(Startup, folders);
        MainWindowContext context;
        context.Settings = &Startup.Document;
        context.SettingsPath = Startup.SettingsPath;
        context.LogFolder = LogFolderPath(folders);
        context.SaveDataFolder = SaveDataFolderPath(folders);
        context.Prompts = &Prompts;
        context.PreferredPorts = std::move(ports);
        Window = std::make_unique<COlvekKestroProToolDlg>(context);
    }
    ~WindowRig() {
        if (Window) {
            Window->close();
        }
    }
    bool ConnectAndStream() {
        Window->show();
        Window->OnConnect();
        if (Window->IsConnected() == 0) {
            return false;
        }
        qobject_cast<QAbstractButton*>(Window->GetDlgItem(IDC_CHECK_ENGINEERING))->setChecked(true);
        Window->OnStart();
        return Window->IsRunning() != 0;
    }

    BenchFolder Folder;
    StartupState Startup;
    CSilentPrompts Prompts;
    std::unique_ptr<COlvekKestroProToolDlg> Window;
};

// Notes the first paint of a widget.
class CFirstPaint : public QObject {
public:
    bool Painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            Painted = true;
        }
        return false;
    }
};

void BM_StartUpToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        const auto begin = Clock::now();
        WindowRig rig({"/nonexistent/ttyBench0"});
        CFirstPaint paint;
        rig.Window->installEventFilter(&paint);
        rig.Window->show();
        if (!QTest::qWaitFor([&] { return paint.Painted; }, 10000)) {
            state.SkipWithError("the window was never painted");
            return;
        }
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        rig.Window->removeEventFilter(&paint);
    }
}
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory of this process in MiB, from /proc (0 when it cannot be read).
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;  // the value is in kB
        }
    }
    return 0.0;
}

// Serves events as the program's own event loop does. QTest::qWait would wake every 10 ms to poll,
// and that polling would be counted as the window's CPU time.
void RunEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_StreamingCpu(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QProcess sim;
        sim.start(QStringLiteral(KESTRO_CLI_PATH),
                  {QStringLiteral("simulate"), QStringLiteral("--rate"), QStringLiteral("20"),
                   QStringLiteral("--no-announce")});
        if (!sim.waitForReadyRead(10000)) {
            state.SkipWithError("the simulated module did not start");
            return;
        }
        const std::string port = QString::fromLocal8Bit(sim.readLine()).trimmed().toStdString();
        WindowRig rig({port});
        if (!rig.ConnectAndStream()) {
            state.SkipWithError("no connection to the simulated module");
            return;
        }
        QTest::qWait(1000);  // settled
        const double cpu0 = ProcessCpuSeconds();
        const uint64_t reports0 = rig.Window->GetReportCounter();
        QElapsedTimer wall;
        wall.start();
        RunEventLoopFor(seconds * 1000);
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
        state.SetIterationTime(elapsed);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / elapsed;
        state.counters["reports_per_s"] =
            static_cast<double>(rig.Window->GetReportCounter() - reports0) / elapsed;
        state.counters["rss_mib"] = ResidentMiB();
        rig.Window->OnStart();
        rig.Window->close();
        sim.terminate();
        sim.waitForFinished(5000);
    }
}
BENCHMARK(BM_StreamingCpu)->Arg(30)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_FrameToTextLatency(benchmark::State& state) {
    for (auto _ : state) {
        SimOptions options;
        options.ReportRateHz = 20;
        CSimulatedModule sim(options);
        if (!sim.Start()) {
            state.SkipWithError("the simulated module did not start");
            return;
        }
        WindowRig rig({sim.PortName()});
        // Each change of the text is timed from the moment the module handed its latest frame
        // to the line, as the module itself noted it.
        std::vector<double> delays;
        uint64_t lastFrame = 0;
        QObject::connect(
            rig.Window.get(), &COlvekKestroProToolDlg::TargetInfoChanged, rig.Window.get(), [&] {
                const auto now = Clock::now();
                Clock::time_point sentAt;
                const uint64_t frame = sim.FramesSent(sentAt);
                if (frame != 0 && frame != lastFrame) {
                    lastFrame = frame;
                    delays.push_back(
                        std::chrono::duration<double, std::milli>(now - sentAt).count());
                }
            });
        if (!rig.ConnectAndStream()) {
            state.SkipWithError("no connection to the simulated module");
            return;
        }
        // The program's own event loop, which wakes when the report arrives; QTest::qWait would
        // look only every 10 ms and add half of that to every figure.
        RunEventLoopFor(10000);
        rig.Window->OnStart();
        if (delays.empty()) {
            state.SkipWithError("the text never changed");
            return;
        }
        std::sort(delays.begin(), delays.end());
        state.SetIterationTime(delays[delays.size() / 2] / 1000.0);
        state.counters["median_ms"] = delays[delays.size() / 2];
        state.counters["p95_ms"] = delays[delays.size() * 95 / 100];
        state.counters["samples"] = static_cast<double>(delays.size());
        rig.Window->close();
        sim.Stop();
    }
}
BENCHMARK(BM_FrameToTextLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
