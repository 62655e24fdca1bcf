// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>

// The control tests need a widget application; CTest runs them on the offscreen platform.
int main(int argc, char** argv) {
    // Test discovery runs the binary outside CTest's environment too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
