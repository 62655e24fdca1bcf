// SPDX-License-Identifier: MIT
#include "sim/SimulatorMain.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>

#include <pthread.h>
#include <signal.h>

int RunSimulatorCommand(const SimOptions& options, std::ostream& out) {
    // Blocked before the module's thread exists, so it inherits the mask and the signal is
    // taken here by sigtimedwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

    int status = 0;
    bool stopped = false;
    // Waits up to ms (forever with -1) while alive() holds; false once SIGINT or SIGTERM came.
    auto serve = [&](int ms, const auto& alive) {
        const timespec tick{0, 50 * 1000 * 1000};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (alive() && (ms < 0 || std::chrono::steady_clock::now() < end)) {
            const int sig = sigtimedwait(&stopSignals, nullptr, &tick);
            if (sig == SIGINT || sig == SIGTERM) {
                stopped = true;
                return false;
            }
        }
        return true;
    };
    // Nobody observes a module run as a program: it keeps nothing of what it handles.
    SimOptions unobserved = options;
    unobserved.KeepReportBytes = 0;
    unobserved.KeepCommands = 0;
    for (int round = 0; !stopped; ++round) {
        CSimulatedModule module(unobserved);
        if (!module.Start()) {
            std::cerr << "cannot start the simulated module: " << module.LastError() << std::endl;
            status = 1;
            break;
        }
        if (round == 0) {
            out << module.PortName() << std::endl;
        } else {
            std::cerr << "simulated module back on " << module.PortName() << std::endl;
        }
        if (!options.PlayFile.empty() && !module.PlayNote().empty() && round == 0) {
            std::cerr << "playing " << options.PlayFile << " without its recorded times ("
                      << module.PlayNote() << "), " << options.ReportRateHz << " reports per second"
                      << std::endl;
        }
        serve(-1, [&] { return module.IsAlive(); });
        module.Stop();
        if (stopped || options.ReturnAfterMs < 0) {
            break;
        }
        std::cerr << "simulated module gone; back in " << options.ReturnAfterMs << " ms"
                  << std::endl;
        serve(options.ReturnAfterMs, [] { return true; });
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return status;
}
