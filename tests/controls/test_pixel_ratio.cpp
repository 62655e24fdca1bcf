// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QTest>

#include "controls/ASkinButton.h"
#include "controls/ColorStatic.h"

// The lamp and the target text are drawn at the screen's pixel ratio: on a screen scaled by 2
// (the suite runs this once more under QT_SCALE_FACTOR=2) their pictures have twice the pixels
// each way, and a text changed after the first paint is drawn at that ratio too.
TEST(PixelRatio, LampAndTargetTextAreDrawnAtTheScreensRatio) {
    const double expected = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                : 1.0;
    QWidget window;
    auto* box = new CColorStatic(&window);
    box->setGeometry(0, 0, 200, 60);
    box->SetSkin(nullptr, 9);
    box->setText("Firmware: V1.02\r\nMoving: 1.20m\r\nMotionless: 0.00m");
    auto* lamp = new CASkinButton(&window, CASkinButton::KIND_CHECKBOX);
    lamp->setGeometry(0, 70, 40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_DOUBLE_EQ(box->devicePixelRatioF(), expected);

    for (const QImage& image : {box->Render(), lamp->Render()}) {
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), expected);
    }
    EXPECT_EQ(box->Render().size(), QSize(200, 60) * expected);
    EXPECT_EQ(lamp->Render().size(), QSize(40, 40) * expected);

    // A changed line is redrawn into the same sharp frame: the same pixels as a fresh box.
    box->setText("Firmware: V1.02\r\nMoving: 2.40m\r\nMotionless: 0.00m");
    const QImage changed = box->Render();
    CColorStatic fresh(&window);
    fresh.setGeometry(0, 120, 200, 60);
    fresh.SetSkin(nullptr, 9);
    fresh.setText("Firmware: V1.02\r\nMoving: 2.40m\r\nMotionless: 0.00m");
    fresh.show();
    EXPECT_EQ(changed, fresh.Render());
}
