// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QWindow>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "ManualClock.h"
#include "controls/BalloonWnd.h"

namespace {

struct LayoutCase {
    QSize title;
    QSize text;
    int width;
    int height;
};

TEST(BalloonLayout, WidthIsRoundedUpToAMultipleOfFour) {
    const LayoutCase cases[] = {
        {{100, 20}, {0, 0}, 196, 76},    // 100 + 56 + 40 is already a multiple of 4
        {{101, 20}, {0, 0}, 200, 76},    // 197 rounds up
        {{10, 20}, {150, 14}, 248, 86},  // the text is wider: 246 rounds up
        {{0, 0}, {0, 0}, 96, 76},        // an empty message still reserves the icon
    };
    for (const LayoutCase& c : cases) {
        std::vector<BalloonLayoutItem> items{{c.title, c.text}};
        const QSize size = CBalloonWnd::LayoutBalloon(items);
        EXPECT_EQ(size.width(), c.width) << c.title.width() << "/" << c.text.width();
        EXPECT_EQ(size.height(), c.height) << c.title.width() << "/" << c.text.width();
        EXPECT_EQ(size.width() % 4, 0);
        EXPECT_EQ(items[0].titleRect.left, 54);
        EXPECT_EQ(items[0].textRect.top, 32 + c.title.height() + 4);
    }
}

TEST(BalloonLayout, MessagesStackDownwardsWithGaps) {
    std::vector<BalloonLayoutItem> items{{{40, 20}, {30, 40}}, {{40, 20}, {30, 14}}};
    const QSize size = CBalloonWnd::LayoutBalloon(items);
    // First message: text bottom 32 + 20 + 40 + 6 = 98 decides, the next starts 8 below.
    EXPECT_EQ(items[1].iconRect.top, 106);
    EXPECT_EQ(items[1].iconRect.bottom, 136);
    EXPECT_EQ(size.height(), 32 + 20 + 40 + 6 + 8 + 20 + 14 + 6 + 8 + 6);
}

TEST(BalloonRegion, KeyColourIsCutOut) {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(255, 17, 0));   // not a key: green above 16
    image.setPixelColor(2, 0, QColor(255, 16, 16));  // key
    image.setPixelColor(3, 0, Qt::white);
    image.setPixelColor(0, 1, QColor(254, 0, 0));
    const QRegion region = CreateRegionFromBitmap(image);
    EXPECT_TRUE(region.contains(QPoint(1, 0)));
    EXPECT_FALSE(region.contains(QPoint(2, 0)));
    EXPECT_TRUE(region.contains(QPoint(3, 0)));
    EXPECT_TRUE(region.contains(QPoint(0, 1)));
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_FALSE(region.contains(QPoint(1, 1)));
    EXPECT_TRUE(CreateRegionFromBitmap(QImage()).isEmpty());
}

class BalloonTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner.resize(200, 100);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        balloon = std::make_unique<CBalloonWnd>(clock.Factory());
        ASSERT_EQ(balloon->Create(&owner), 1);
    }

    // The pointer of an earlier test may rest where the balloon appears.
    void MouseAway() {
        if (balloon->IsHovering()) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(balloon.get(), &leave);
        }
    }

    QStringList Titles() const {
        QStringList titles;
        for (const auto& m : balloon->Messages()) {
            if (m.remaining != 0) {
                titles << m.title;
            }
        }
        return titles;
    }

    CManualClock clock;
    QWidget owner;
    std::unique_ptr<CBalloonWnd> balloon;
};

TEST_F(BalloonTest, MessagesStackExpireInStepsAndTheBalloonFades) {
    balloon->ShowBalloon(QPoint(30, 40), "First", "one", 3);
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloon->pos(), QPoint(30, 40));
    clock.Advance(2000);
    balloon->ShowBalloon(QPoint(30, 40), "Second", "two\nlines", 2);
    EXPECT_EQ(Titles(), (QStringList{"Second", "First"}));
    const int tallHeight = balloon->height();
    EXPECT_EQ(balloon->width() % 4, 0);

    clock.Advance(2999);  // t = 4999
    EXPECT_EQ(Titles().size(), 2);
    clock.Advance(1);  // t = 5000: the first has had its 5 s
    EXPECT_EQ(Titles(), QStringList{"Second"});
    EXPECT_LT(balloon->height(), tallHeight);
    EXPECT_EQ(balloon->width() % 4, 0);
    EXPECT_EQ(balloon->Alpha(), 255);

    clock.Advance(1999);  // t = 6999
    EXPECT_EQ(Titles(), QStringList{"Second"});
    clock.Advance(1);  // t = 7000: the last one expires, the fade begins
    EXPECT_TRUE(Titles().isEmpty());
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloon->Alpha(), 255);

    clock.Advance(1400);  // 14 fade steps
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloon->Alpha(), 255 - 14 * 17);
    EXPECT_NEAR(balloon->windowOpacity(), 17 / 255.0, 0.01);
    clock.Advance(100);  // the 15th: 1.5 s after the last message went
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_TRUE(balloon->Messages().empty());
}

TEST_F(BalloonTest, TheSameMessageIsRefreshedNotAddedAgain) {
    balloon->ShowBalloon(QPoint(0, 0), "Input Error", "Invalid character '-'", 3);
    balloon->ShowBalloon(QPoint(0, 0), "Other", "text", 3);
    clock.Advance(3000);
    balloon->ShowBalloon(QPoint(0, 0), "Input Error", "Invalid character '-'", 2);
    const auto messages = balloon->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].title, "Input Error");
    EXPECT_EQ(messages[0].icon, 2);
    EXPECT_EQ(messages[0].remaining, 5000);
    // Case matters: this is a different message.
    balloon->ShowBalloon(QPoint(0, 0), "input error", "Invalid character '-'", 3);
    EXPECT_EQ(balloon->Messages().size(), 3u);

    clock.Advance(4500);
    EXPECT_TRUE(Titles().contains("Input Error"));
    clock.Advance(500);  // 5 s after the refresh
    EXPECT_FALSE(Titles().contains("Input Error"));
}

TEST_F(BalloonTest, CloseButtonHidesAndForgetsAClickElsewhereDoesNot) {
    balloon->ShowBalloon(QPoint(10, 10), "Data Invalid", "MaxValue Must <= 23", 3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(balloon.get()));
    QTest::mouseClick(balloon.get(), Qt::LeftButton, {}, QPoint(30, 60));
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloon->Messages().size(), 1u);

    const RECT r = balloon->CloseRect();
    EXPECT_EQ(r.right, balloon->width() - 10);
    QTest::mouseClick(balloon.get(), Qt::LeftButton, {},
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_TRUE(balloon->Messages().empty());
}

TEST_F(BalloonTest, HoverKeepsItOpaqueAndLeavingGivesTwoSecondsMore) {
    balloon->ShowBalloon(QPoint(10, 10), "Title", "text", 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(balloon.get()));
    MouseAway();
    clock.Advance(5000);
    ASSERT_TRUE(Titles().isEmpty());
    clock.Advance(500);
    ASSERT_LT(balloon->Alpha(), 255);

    // Through the window, so that the move goes the way a real pointer's does.
    // Qt drops a move to where the pointer already is, so come from a neighbouring pixel.
    QTest::mouseMove(balloon->windowHandle(), QPoint(31, 61));
    QTest::mouseMove(balloon->windowHandle(), QPoint(30, 60));
    ASSERT_TRUE(balloon->IsHovering());
    EXPECT_EQ(balloon->Alpha(), 255);
    clock.Advance(10000);  // nothing runs while the mouse is over it
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloon->Alpha(), 255);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(balloon.get(), &leave);
    EXPECT_FALSE(balloon->IsHovering());
    ASSERT_EQ(balloon->Messages().size(), 1u);
    EXPECT_EQ(balloon->Messages()[0].remaining, 2000);
    clock.Advance(2000 + 1500);
    EXPECT_FALSE(balloon->isVisible());
}

TEST_F(BalloonTest, HidingTheOwnerHidesTheBalloon) {
    balloon->ShowBalloon(QPoint(10, 10), "Title", "text", 1);
    ASSERT_TRUE(balloon->isVisible());
    owner.hide();
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_TRUE(balloon->Messages().empty());
}

TEST_F(BalloonTest, ShapeFollowsTheStemAndIconsDrawOnlyForKnownValues) {
    balloon->ShowBalloon(QPoint(0, 0), "No icon", "a", 7);
    balloon->ShowBalloon(QPoint(0, 0), "Error", "b", 3);
    const QRegion shape = balloon->mask();
    EXPECT_FALSE(shape.contains(QPoint(5, 5)));   // beside the stem
    EXPECT_TRUE(shape.contains(QPoint(21, 10)));  // inside the stem
    EXPECT_TRUE(shape.contains(QPoint(50, 40)));  // the body
    EXPECT_FALSE(shape.contains(QPoint(0, 20)));  // the rounded corner

    const QImage& image = balloon->Image();
    auto countNonWhite = [&](const RECT& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                n += image.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
            }
        }
        return n;
    };
    const auto messages = balloon->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_GT(countNonWhite(messages[0].iconRect), 100);  // the red error disc
    EXPECT_EQ(countNonWhite(messages[1].iconRect), 0);    // icon 7: nothing
    EXPECT_EQ(messages[1].titleRect.left, 54);
}

// The balloon lies over the next fields: a click there must reach them, not the balloon. And it is
// a tool window of its owner's window, not a window above every program.
TEST_F(BalloonTest, ClicksPassThroughAndItStaysAboveItsOwnWindowOnly) {
    // The window system, not Qt, routes the clicks past it (the offscreen platform used by the
    // tests does not), so what is checked here is what the window system is told.
    balloon->ShowBalloon(owner.mapToGlobal(QPoint(5, 5)), "Data Invalid", "MaxValue Must <= 23", 3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(balloon.get()));
    EXPECT_TRUE(balloon->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(balloon->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_NE(balloon->windowHandle(), nullptr);
    EXPECT_EQ(balloon->windowHandle()->transientParent(), owner.windowHandle());
}

TEST_F(BalloonTest, ShowingDoesNotTakeTheFocus) {
    QLineEdit field(&owner);
    field.show();
    owner.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    ASSERT_TRUE(field.hasFocus());
    balloon->ShowBalloon(QPoint(0, 0), "Title", "text", 3);
    EXPECT_TRUE(field.hasFocus());
    EXPECT_EQ(QApplication::activeWindow(), &owner);
}

}  // namespace
