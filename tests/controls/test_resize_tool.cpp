// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <cmath>

#include "controls/WndResizeTool.h"

namespace {

// Checks how the tool scales a window's controls: Attach() records their geometry and fonts at the
// base size, and each Resize() computes from that record, so rounding does not build up over
// several calls. The fixture is a 400 x 300 window with a button, a label nested in a group box,
// and a separate tool window that must not be touched.
class ResizeToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 300);
        button = new QPushButton("Read", &window);
        // The odd width and height leave fractions when halved, so the truncation becomes visible.
        button->setGeometry(10, 20, 101, 31);
        QFont pixelFont = button->font();
        // The button's font is sized in pixels and the label's in points, so that both ways of
        // giving a font size are covered.
        pixelFont.setPixelSize(19);
        button->setFont(pixelFont);
        group = new QGroupBox("Parameter Config", &window);
        group->setGeometry(200, 100, 150, 120);
        label = new QLabel("Delay", group);
        label->setGeometry(11, 21, 80, 20);
        QFont pointFont = label->font();
        pointFont.setPointSizeF(10);
        label->setFont(pointFont);
        // Qt::Tool makes this a top-level window although it has a parent, so its geometry is not
        // relative to the window being resized.
        popup = new QWidget(&window, Qt::Tool);
        popup->setGeometry(5, 5, 50, 50);
    }

    // Holds copies, so it stays as taken while the controls change. Qt reports -1 for a font's
    // size in the unit it was not set in, hence pixels for the button and points for the label.
    struct Snapshot {
        QRect button, group, label;
        int buttonPixels;
        double labelPoints;
    };
    Snapshot Take() const {
        return {button->geometry(), group->geometry(), label->geometry(),
                button->font().pixelSize(), label->font().pointSizeF()};
    }

    QWidget window;
    QPushButton* button = nullptr;
    QGroupBox* group = nullptr;
    QLabel* label = nullptr;
    QWidget* popup = nullptr;
};

TEST_F(ResizeToolTest, BeforeAttachNothingHappens) {
    CWndResizeTool tool;
    // Starts at 0 so the test can tell that a refused call still writes the neutral factor 1.0.
    double sx = 0;
    double sy = 0;
    EXPECT_FALSE(tool.Resize(200, 150, &sx, &sy));
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(sy, 1.0);
    EXPECT_EQ(button->geometry(), QRect(10, 20, 101, 31));
}

TEST_F(ResizeToolTest, HalfWidthHalvesFontsAndBaseSizeRestoresEverything) {
    const Snapshot base = Take();
    CWndResizeTool tool;
    tool.Attach(&window);
    EXPECT_EQ(tool.EntryCount(), 3);  // the popup is a window of its own

    double sx = 0;
    double sy = 0;
    ASSERT_TRUE(tool.Resize(200, 300, &sx, &sy));
    EXPECT_EQ(sx, 0.5);
    EXPECT_EQ(sy, 1.0);
    // trunc(10 * .5) = 5, trunc(111 * .5) - 5 = 50
    EXPECT_EQ(button->geometry(), QRect(5, 20, 50, 31));
    // The right edge is scaled and the left one subtracted: trunc(200 * .5) = 100, trunc(350 * .5)
    // - 100 = 75.
    EXPECT_EQ(group->geometry(), QRect(100, 100, 75, 120));
    // Inside the group, relative to it: trunc(5.5) = 5, trunc(45.5) - 5 = 40.
    EXPECT_EQ(label->geometry(), QRect(5, 21, 40, 20));
    EXPECT_EQ(button->font().pixelSize(), 9);  // trunc(19 * .5)
    // A point font is truncated the same way, in the whole pixels its size stands for: 10 pt at
    // 96 dpi is 13 pixels, so half of it is 6 pixels (4.5 pt), not 5 pt.
    const double dpi = label->logicalDpiY();
    const double halfPixels = std::trunc(static_cast<double>(std::lround(10.0 * dpi / 72.0)) * 0.5);
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), halfPixels * 72.0 / dpi);
    EXPECT_LT(label->font().pointSizeF(), 5.0);
    EXPECT_EQ(popup->geometry(), QRect(5, 5, 50, 50));

    // Odd factors, then back: nothing drifts.
    ASSERT_TRUE(tool.Resize(333, 251, nullptr, nullptr));
    // 10 * 333 / 400 = 8.325, which is cut to 8. Both factor pointers may be null, as in the call
    // above.
    EXPECT_EQ(button->x(), static_cast<int>(std::trunc(10 * 333.0 / 400)));
    ASSERT_TRUE(tool.Resize(400, 300, &sx, &sy));
    const Snapshot back = Take();
    EXPECT_EQ(back.button, base.button);
    EXPECT_EQ(back.group, base.group);
    EXPECT_EQ(back.label, base.label);
    EXPECT_EQ(back.buttonPixels, base.buttonPixels);
    EXPECT_DOUBLE_EQ(back.labelPoints, base.labelPoints);
}

TEST_F(ResizeToolTest, DoubleWidthKeepsFontSizes) {
    CWndResizeTool tool;
    tool.Attach(&window);
    double sx = 0;
    double sy = 0;
    ASSERT_TRUE(tool.Resize(800, 300, &sx, &sy));
    EXPECT_EQ(sx, 2.0);
    // The edges are trunc(10 * 2) = 20 and trunc(111 * 2) = 222, which gives a width of 202. The
    // fonts keep their base size although the width has doubled.
    EXPECT_EQ(button->geometry(), QRect(20, 20, 202, 31));
    EXPECT_EQ(button->font().pixelSize(), 19);
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 10.0);
}

TEST_F(ResizeToolTest, LateAndDestroyedControlsAreLeftAlone) {
    CWndResizeTool tool;
    tool.Attach(&window);
    auto* late = new QLabel("late", &window);
    late->setGeometry(50, 50, 40, 40);
    // The label was recorded by Attach(), so the next Resize() has to notice that it is gone
    // instead of using it.
    delete label;
    label = nullptr;
    ASSERT_TRUE(tool.Resize(200, 150, nullptr, nullptr));
    EXPECT_EQ(late->geometry(), QRect(50, 50, 40, 40));
    EXPECT_EQ(button->geometry(), QRect(5, 10, 50, 15));

    // A bad size is refused rather than collapsing every control.
    double sx = 0;
    // A refused call sets the factor back to 1.0 and leaves the controls as the last successful
    // call placed them, here at half size.
    EXPECT_FALSE(tool.Resize(0, 150, &sx, nullptr));
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(button->geometry(), QRect(5, 10, 50, 15));
}

}  // namespace
