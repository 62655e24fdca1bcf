// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <QApplication>

#include "app/ToolCommandLine.h"

class CSimulatedModule;

// The application object: prepares the process, runs the main window until it closes and tears
// everything down in order.
class COlvekKestroProToolApp : public QApplication {
    Q_OBJECT

public:
    COlvekKestroProToolApp(int& argc, char** argv);
    ~COlvekKestroProToolApp() override;

    // Start-up, the main window's run and the teardown; the process exit status.
    int InitInstance(const ToolCommandLine& options);

private:
    std::unique_ptr<CSimulatedModule> Demo;
};
