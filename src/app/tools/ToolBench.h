// SPDX-License-Identifier: MIT
#pragma once

// What each screenshot tool sets up before its window: settings in a temporary folder of its
// own, the chosen language, and a simulated module listed first in the port list.

#include <cstdio>
#include <memory>

#include <QString>
#include <QTemporaryDir>

#include "AppStartup.h"
#include "OlvekKestroProToolDlg.h"
#include "PathText.h"
#include "SimulatedModule.h"

class CToolBench {
public:
    // tool names the program in its messages; false, with the reason printed, when the folder or
    // the module could not be had.
    bool Start(const char* tool, const QString& language, const SimOptions& options = {}) {
        if (!Dir.isValid()) {
            std::fprintf(stderr, "%s: no temporary folder\n", tool);
            return false;
        }
        PrepareToolStartup(State, PathFromQString(Dir.path()), language.toStdWString());
        Sim = std::make_unique<CSimulatedModule>(options);
        if (!Sim->Start()) {
            std::fprintf(stderr, "%s: simulated module: %s\n", tool, Sim->LastError().c_str());
            return false;
        }
        return true;
    }

    CSimulatedModule& Module() { return *Sim; }
    // The private folder, for files a shot needs.
    QString Folder() const { return Dir.path(); }
    // The window's context with the module's port listed first; prompts are the tool's choice.
    MainWindowContext Context() {
        MainWindowContext context = WindowContextFrom(State);
        context.PreferredPorts.push_back(Sim->PortName());
        return context;
    }

private:
    QTemporaryDir Dir;
    StartupState State;
    std::unique_ptr<CSimulatedModule> Sim;
};
