// SPDX-License-Identifier: MIT
#include <QKeySequence>

#include "WindowFixture.h"
#include "main/HistoryWnd.h"

// History goes beside the main window where the screen has room, shrinking to the room down
// to its smallest, and over it only where no side has even that.
TEST(HistoryPlacement, BesideTheOwnerWithinTheScreen) {
    struct Case {
        const char* what;
        QRect owner, area;
        QRect expected;
    };
    const QSize size(760, 420);
    const QSize minimum(320, 200);
    const std::vector<Case> cases = {
        {"right", QRect(100, 100, 900, 700), QRect(0, 0, 1920, 1080), QRect(1008, 100, 760, 420)},
        {"left", QRect(1000, 100, 900, 700), QRect(0, 0, 1920, 1080), QRect(232, 100, 760, 420)},
        {"right, shrunk", QRect(0, 0, 900, 600), QRect(0, 0, 1280, 800), QRect(908, 0, 372, 420)},
        {"below", QRect(300, 0, 700, 400), QRect(0, 0, 1280, 900), QRect(300, 408, 760, 420)},
        {"no room", QRect(0, 0, 1100, 780), QRect(0, 0, 1280, 800), QRect(520, 0, 760, 420)},
        {"level, kept on the screen", QRect(100, 700, 900, 300), QRect(0, 0, 1920, 1080),
         QRect(1008, 660, 760, 420)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = CHistoryWnd::BesideOwner(c.owner, size, minimum, c.area);
        EXPECT_EQ(r, c.expected);
        EXPECT_TRUE(c.area.contains(r));
        if (std::string(c.what) != "no room") {
            EXPECT_FALSE(r.intersects(c.owner));
        }
    }
}

// Opened without a place of its own, History goes where BesideOwner puts it; Esc and the
// platform's close keys close it.
TEST_F(WindowTest, HistoryOpensBesideTheWindowAndClosesWithEscAndTheCloseKeys) {
    Open();
    Window->OnHistory();
    CHistoryWnd* history = Window->HistoryWindow();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(history));
    const QRect expected =
        CHistoryWnd::BesideOwner(Window->frameGeometry(), QSize(760, 420),
                                 history->minimumSizeHint(), Window->screen()->availableGeometry());
    EXPECT_EQ(history->pos(), expected.topLeft());

    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        Window->OnHistory();
        ASSERT_TRUE(QTest::qWaitForWindowActive(history));
        QTest::keySequence(history, keys);
        EXPECT_TRUE(WaitFor([&] { return !history->isVisible(); }, 2000));
    }
    EXPECT_TRUE(Window->isVisible());  // the main window stays
}
