// SPDX-License-Identifier: MIT
#include "app/App.h"
#include "app/ToolCommandLine.h"

int main(int argc, char** argv) {
    // Answered before the application object exists: it would need a display.
    const ToolCommandLine options = ParseToolCommandLine(argc, argv);
    if (options.Action != eTOOL_ACTION::RUN) {
        return AnswerToolCommandLine(options, stdout, stderr);
    }
    COlvekKestroProToolApp app(argc, argv);
    return app.InitInstance(options);
}
