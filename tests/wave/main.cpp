// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>

// The chart tests need a widget application. They always run headless: CTest sets the offscreen
// platform, and so does this main when started by hand or for test discovery.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
