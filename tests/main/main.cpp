// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>

#include "app/AppStartup.h"
#include "main/Resources.h"

// The window tests always run headless: CTest sets the offscreen platform, and so does this main
// when started by hand or for test discovery.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    InitKestroResources();
    InstallDialogFontSubstitutes();
    return RUN_ALL_TESTS();
}
