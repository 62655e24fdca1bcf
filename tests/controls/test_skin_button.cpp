// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "controls/ASkinButton.h"

namespace {

// A lamp drawn the way the real ones are: a filled disc on a transparent ground, as PNG bytes.
kimg::Bitmap* MakeLamp(QColor colour) {
    // The disc covers the centre but not the corners, so a test can tell lamp from background by
    // looking at one pixel of each.
    QImage image(36, 34, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRect(4, 3, 28, 28));
    // The painter has to finish with the image before it is saved.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Gdiplus_LoadBitmapFromData(png.constData(), static_cast<size_t>(png.size()));
}

// Stands in for the image source of the indicator: 191 gives the green lamp for unchecked, 192 the
// red one for checked, and another number gives null, meaning no image.
kimg::Bitmap* LampLoader(int id) {
    if (id == 191) {
        return MakeLamp(QColor(0, 200, 0));
    }
    if (id == 192) {
        return MakeLamp(QColor(220, 0, 0));
    }
    return nullptr;
}

QColor CentrePixel(QWidget& widget) {
    // grab() paints the widget even if it was never shown. The centre is taken from the picture's
    // size and not the widget's, as the picture has more pixels on a scaled screen.
    const QImage shot = widget.grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

// The colour expected wherever no image covers the indicator.
const QColor kSlate(0x2A, 0x32, 0x3C);

TEST(SkinButton, IndicatorShowsGreenUncheckedAndRedChecked) {
    CASkinButton lamp(nullptr, CASkinButton::KIND_CHECKBOX);
    lamp.resize(67, 61);
    // A disabled indicator can still be switched by the program through SetCheck(), and it keeps
    // its full colours instead of turning grey.
    lamp.setEnabled(false);
    // Set so that the test can see loading the skin clear it.
    lamp.setText("Indicator");
    ASSERT_EQ(LoadIndicatorSkin(&lamp, 12, LampLoader), 1);
    EXPECT_TRUE(lamp.text().isEmpty());

    lamp.SetCheck(true);
    EXPECT_TRUE(lamp.GetCheck());
    QColor centre = CentrePixel(lamp);
    // The disc was drawn with red 220 and green 0; the margins leave room for small differences
    // from scaling the picture to the widget.
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 40);

    lamp.SetCheck(false);
    EXPECT_FALSE(lamp.GetCheck());
    centre = CentrePixel(lamp);
    EXPECT_GT(centre.green(), 160);
    EXPECT_LT(centre.red(), 40);
    // Around the lamp the transparent ground shows the background colour.
    EXPECT_EQ(lamp.grab().toImage().pixelColor(0, 0), kSlate);

    // Being disabled, a click changes nothing.
    QTest::mouseClick(&lamp, Qt::LeftButton);
    EXPECT_FALSE(lamp.GetCheck());
}

TEST(SkinButton, ShowsTheHandCursorOnlyWhileItCanBeClicked) {
    QWidget parent;
    // Differs from the default arrow, so the test can tell a cursor inherited from the parent from
    // one the button sets itself.
    parent.setCursor(Qt::IBeamCursor);
    auto* button = new CASkinButton(&parent, CASkinButton::KIND_PUSH);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    button->setEnabled(false);
    // Disabling removes the button's own cursor instead of setting another, which is what lets the
    // parent's show through.
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(button->cursor().shape(), Qt::IBeamCursor);  // the parent's
    button->setEnabled(true);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
}

TEST(SkinButton, MissingImagesFallBackToTheBackgroundColour) {
    CASkinButton lamp(nullptr, CASkinButton::KIND_CHECKBOX);
    lamp.resize(40, 40);
    lamp.setEnabled(false);
    // The loader finds nothing, so 0 is returned, against 1 when both lamps load. The button must
    // still paint itself afterwards.
    EXPECT_EQ(LoadIndicatorSkin(&lamp, 12, [](int) -> kimg::Bitmap* { return nullptr; }), 0);
    lamp.SetCheck(true);
    EXPECT_EQ(CentrePixel(lamp), kSlate);
}

TEST(SkinButton, OnlyANormalImageGivesGreyDisabledStates) {
    kimg::Bitmap* red = Gdiplus_CreateColorBmp(8, 8, 0xFFDC0000);
    CASkinButton button(nullptr, CASkinButton::KIND_PUSH);
    button.resize(30, 30);
    // Just the first image is given; the disabled look has to be derived from it.
    button.SetSkin(red, nullptr, nullptr, nullptr, nullptr, nullptr, 9);
    Gdiplus_DeleteBitmap(red);  // the button keeps its own copy
    EXPECT_EQ(CentrePixel(button), QColor(0xDC, 0, 0));
    button.setEnabled(false);
    const QColor grey = CentrePixel(button);
    // Equal red, green and blue mean that the colour is gone, whatever brightness was chosen.
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
}

TEST(SkinButton, KindsKeepTheirOwnCheckState) {
    QWidget dialog;
    dialog.resize(300, 100);
    auto* push = new CASkinButton(&dialog, CASkinButton::KIND_PUSH);
    auto* box = new CASkinButton(&dialog, CASkinButton::KIND_CHECKBOX);
    box->setGeometry(0, 0, 40, 40);
    push->setGeometry(50, 0, 40, 40);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // A push button has no check state, so the call is ignored.
    push->SetCheck(true);
    EXPECT_FALSE(push->GetCheck());

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->GetCheck());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->GetCheck());
    // Released outside: no change.
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(20, 20));
    // The press was inside the 40 x 40 box but this point is outside it, so the pair does not
    // count as a click.
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(200, 80));
    EXPECT_FALSE(box->GetCheck());
    box->setFocus();
    // Space works like a click: the box was unchecked before, so it must now be checked.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->GetCheck());
}

TEST(SkinButton, CheckingARadioClearsTheOthersOfItsGroup) {
    QWidget dialog;
    dialog.resize(300, 100);
    CASkinButton* radios[3];
    for (int i = 0; i < 3; ++i) {
        radios[i] = new CASkinButton(&dialog, CASkinButton::KIND_RADIO);
        radios[i]->setGeometry(i * 50, 0, 40, 40);
    }
    auto* alone = new CASkinButton(&dialog, CASkinButton::KIND_RADIO);
    // Gives this radio a group of its own, though it shares its parent with the other three, which
    // stay in the default group.
    alone->SetGroup(1);
    alone->setGeometry(200, 0, 40, 40);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // Checked before the others are clicked, so that a click reaching across groups would clear it
    // and be noticed at the end.
    alone->SetCheck(true);
    QTest::mouseClick(radios[0], Qt::LeftButton);
    EXPECT_TRUE(radios[0]->GetCheck());
    QTest::mouseClick(radios[2], Qt::LeftButton);
    // The radio clicked first loses its check to the third one without a call of its own.
    EXPECT_FALSE(radios[0]->GetCheck());
    EXPECT_FALSE(radios[1]->GetCheck());
    EXPECT_TRUE(radios[2]->GetCheck());
    EXPECT_TRUE(alone->GetCheck());
    // Clicking a checked radio keeps it checked.
    QTest::mouseClick(radios[2], Qt::LeftButton);
    EXPECT_TRUE(radios[2]->GetCheck());
}

}  // namespace
