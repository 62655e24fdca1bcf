// SPDX-License-Identifier: MIT
#pragma once

// What the window benchmarks share: a main window in a program folder of its own, the simulated
// module in a process of its own, and this process's CPU time and resident memory.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include "app/AppStartup.h"
#include "main/OlvekKestroProToolDlg.h"
#include "main/UserPrompts.h"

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

// A program folder of its own for each run, under /tmp/<prefix>.XXXXXX (Root is empty when it
// could not be made).
struct BenchFolder {
    explicit BenchFolder(const std::string& prefix = "kestro-bench") {
        std::string pattern = "/tmp/" + prefix + ".XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            Root = pattern;
        }
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    std::filesystem::path Root;
};

// Start-up as the program does it in root, then the window, not yet shown.
struct WindowRig {
    WindowRig(const std::filesystem::path& root, std::vector<std::string> ports) {
        PrepareStartup(Startup, AppFolders{root, root, root});
        MainWindowContext context = WindowContextFrom(Startup);
        context.Prompts = &Prompts;
        context.PreferredPorts = std::move(ports);
        Window = std::make_unique<COlvekKestroProToolDlg>(context);
    }
    ~WindowRig() {
        if (Window) {
            Window->close();
        }
    }
    // Shown, connected and asking for engineering reports.
    bool Connect() {
        Window->show();
        Window->OnConnect();
        if (Window->IsConnected() == 0) {
            return false;
        }
        qobject_cast<QAbstractButton*>(Window->GetDlgItem(IDC_CHECK_ENGINEERING))->setChecked(true);
        return true;
    }
    bool ConnectAndStream() {
        if (!Connect()) {
            return false;
        }
        Window->OnStart();
        return Window->IsRunning() != 0;
    }

    StartupState Startup;
    CSilentPrompts Prompts;
    std::unique_ptr<COlvekKestroProToolDlg> Window;
};

// Starts the simulated module in sim, sending rate reports a second (0: as fast as it can); the
// name of its port, or nothing when it did not start.
inline std::optional<std::string> StartSimulatorProcess(QProcess& sim, int rate) {
    sim.start(QStringLiteral(KESTRO_CLI_PATH),
              {QStringLiteral("simulate"), QStringLiteral("--rate"), QString::number(rate),
               QStringLiteral("--no-announce")});
    if (!sim.waitForReadyRead(10000)) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(sim.readLine()).trimmed().toStdString();
}

inline double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory of this process in MiB, from /proc (0 when it cannot be read).
inline double ResidentMiB() {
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
inline void RunEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main of a window benchmark: the offscreen platform unless another is asked for, and the
// program's resources and fonts.
inline int RunWindowBenchmarks(int argc, char** argv) {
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
