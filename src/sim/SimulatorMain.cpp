#include "SimulatorMain.h"

#include <cerrno>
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
    {
        // Nobody observes a module run as a program: it keeps nothing of what it handles.
        SimOptions unobserved = options;
        unobserved.KeepReportBytes = 0;
        unobserved.KeepCommands = 0;
        CSimulatedModule module(unobserved);
        if (!module.Start()) {
            std::cerr << "cannot start the simulated module: " << module.LastError() << std::endl;
            status = 1;
        } else {
            out << module.PortName() << std::endl;
            if (!options.PlayFile.empty() && !module.PlayNote().empty()) {
                std::cerr << "playing " << options.PlayFile << " without its recorded times ("
                          << module.PlayNote() << "), " << options.ReportRateHz
                          << " reports per second" << std::endl;
            }
            const timespec tick{0, 200 * 1000 * 1000};
            while (module.IsAlive()) {
                const int sig = sigtimedwait(&stopSignals, nullptr, &tick);
                if (sig == SIGINT || sig == SIGTERM) {
                    break;
                }
            }
            module.Stop();
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return status;
}
