// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "controls/XListCtrl.h"

namespace {

// Accepts every edit (unless told to refuse them) and records what it was asked.
struct RecordingListener : IXListCtrlListener {
    // Beginning an edit is agreed to whatever `accept` holds. Only the two end callbacks return
    // it, so a test of refusal still gets an open editor to type into.
    int OnBeginEdit(intptr_t, int row, int column, QString&) override {
        begins.push_back({row, column});
        return 1;
    }
    int OnEndEdit(intptr_t, int row, int column, QString& text) override {
        ends.push_back({row, column, text, false});
        return accept;
    }
    // Same record as OnEndEdit except for the last flag, which is how the tests tell an edit ended
    // with Enter from one ended by losing the focus.
    int OnEndEditReturn(intptr_t, int row, int column, QString& text) override {
        ends.push_back({row, column, text, true});
        return accept;
    }
    struct End {
        int row, column;
        QString text;
        bool byReturn;
    };
    std::vector<std::pair<int, int>> begins;
    std::vector<End> ends;
    int accept = 1;
};

// Rows as the sensitivity editor lays them out: gates 0 and 1 locked.
class XListTest : public ::testing::Test {
protected:
    // The geometry matters to the tests below: columns of 200 + 98 + 98 = 396 pixels fit the 400
    // pixel list, and six rows of 22 end at 132 pixels, which leaves empty space under the last
    // row to click in.
    void SetUp() override {
        window.resize(420, 360);
        // Created with the window as parent, so the window deletes it; the fixture must not.
        list = new CXListCtrl(&window);
        list->setGeometry(0, 0, 400, 300);
        other = new QLineEdit(&window);
        other->setGeometry(0, 320, 100, 24);
        list->Header()->SetHeaderHeight(40);
        list->SetRowHeight(22);
        list->InsertColumn(0, "Range Gate\r\n(0.75m/RG)", 200);
        list->InsertColumn(1, "Moving Sensibility", 98);
        list->InsertColumn(2, "Motionless Sensibility", 98);
        for (int gate = 0; gate < 6; ++gate) {
            const int row = list->InsertItem(gate, QString("RG %1 Sensibility").arg(gate));
            // A fatal failure here ends SetUp and keeps the test body from running on a
            // half-filled list.
            ASSERT_EQ(row, gate);
            const bool locked = gate < 2;
            list->SetItemEnabled(row, !locked);
            list->SetItemEditable(row, 1, !locked);
            list->SetItemEditable(row, 2, !locked);
            list->SetItemText(row, 1, "20");
            list->SetItemText(row, 2, "40");
        }
        list->Editor()->SetValueType(DIGITAL_TYPE_UINT32);
        // EnterStoresTheCheckedValue relies on this minimum: a typed 0 has to come back as 1.
        list->Editor()->SetMinValue(1, 1e-16);
        list->SetListener(&listener, 0);
        window.show();
        window.activateWindow();
        // Keyboard focus exists only in an active window. Without this wait the hasFocus check and
        // the commits caused by a focus change would depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // A gtest ASSERT cannot be used in a function that returns a value, hence EXPECT.
    QPoint CellCentre(int row, int column) const {
        QRect r;
        EXPECT_TRUE(list->GetCellRect(row, column, r));
        return r.center();
    }
    // Mouse events go to the viewport, not to the list itself, because the cell rectangles are in
    // viewport coordinates.
    void DoubleClick(int row, int column) {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, CellCentre(row, column));
    }
    void Click(int row, int column) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellCentre(row, column));
    }
    // Selecting first makes the keys replace the old text: "33" typed over "20" gives "33", not a
    // mixture of both.
    void Retype(const QString& text) {
        list->Editor()->selectAll();
        QTest::keyClicks(list->Editor(), text);
    }

    // Declared before the window so that it is destroyed after it: the list was handed a pointer
    // to this object and goes away with the window.
    RecordingListener listener;
    QWidget window;
    CXListCtrl* list = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(XListTest, RowsAlternateColoursAndLockedRowsAreGrey) {
    const QImage shot = list->viewport()->grab().toImage();
    auto background = [&](int row) {
        QRect r;
        list->GetCellRect(row, 2, r);
        // Close to the cell's left edge, so that the sample meets the background and not a digit.
        return shot.pixelColor(r.left() + 2, r.center().y());
    };
    EXPECT_EQ(background(2), QColor(255, 247, 247));
    EXPECT_EQ(background(3), QColor(239, 239, 231));
    EXPECT_EQ(background(0), QColor(255, 247, 247));  // locked rows keep their background

    // Text colour: the even-row cyan in an enabled row, none of it in a locked one.
    auto hasColour = [&](int row, QColor colour) {
        QRect r;
        list->GetCellRect(row, 0, r);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Sums the distance over the three channels to allow for smoothed glyph edges. A
                // pixel of (20, 185, 230) is 3 + 5 + 5 = 13 away from the cyan and counts; the row
                // background (255, 247, 247) is 317 away and does not.
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <
                    30) {
                    return true;
                }
            }
        }
        return false;
    };
    // Each locked row is checked for the colour of an enabled row of the same parity, 0 against 2
    // and 1 against 3. A missing colour therefore comes from the lock and not from the
    // alternation.
    EXPECT_TRUE(hasColour(2, QColor(17, 190, 225)));
    EXPECT_FALSE(hasColour(0, QColor(17, 190, 225)));
    EXPECT_TRUE(hasColour(3, QColor(186, 16, 197)));
    EXPECT_FALSE(hasColour(1, QColor(186, 16, 197)));
}

TEST_F(XListTest, LockedRowsAndAMissingListenerNeverOpenTheEditor) {
    DoubleClick(0, 1);
    DoubleClick(1, 2);
    DoubleClick(2, 0);  // column 0 is not editable
    EXPECT_FALSE(list->Editor()->isVisible());
    // The listener was not even asked, so the list checks its own editable flags first.
    EXPECT_TRUE(listener.begins.empty());

    // Cell (2, 1) is editable, so the missing listener is the only thing left to keep the editor
    // closed.
    list->SetListener(nullptr, 0);
    DoubleClick(2, 1);
    EXPECT_FALSE(list->Editor()->isVisible());
}

TEST_F(XListTest, EnterStoresOnceAndEscapeDiscards) {
    DoubleClick(2, 1);
    ASSERT_TRUE(list->Editor()->isVisible());
    EXPECT_TRUE(list->Editor()->hasFocus());
    EXPECT_EQ(list->Editor()->text(), "20");
    Retype("33");
    QTest::keyClick(list->Editor(), Qt::Key_Return);
    EXPECT_FALSE(list->Editor()->isVisible());
    EXPECT_EQ(list->GetItemText(2, 1), "33");
    other->setFocus();
    ASSERT_EQ(listener.ends.size(), 1u);  // not stored again when the focus moves on
    EXPECT_TRUE(listener.ends[0].byReturn);
    EXPECT_EQ(listener.ends[0].row, 2);

    DoubleClick(3, 2);
    ASSERT_TRUE(list->Editor()->isVisible());
    Retype("99");
    QTest::keyClick(list->Editor(), Qt::Key_Escape);
    EXPECT_FALSE(list->Editor()->isVisible());
    EXPECT_EQ(list->GetItemText(3, 2), "40");
    // Escape drops the text without consulting the listener: the count is still the one from
    // Enter.
    EXPECT_EQ(listener.ends.size(), 1u);
    EXPECT_TRUE(window.isVisible());  // Escape ended the edit, not the window
}

TEST_F(XListTest, AnEditTheOwnerRefusesLeavesTheCell) {
    // The end callback is still called and recorded, but its 0 must keep "33" out of the cell.
    listener.accept = 0;
    DoubleClick(2, 1);
    ASSERT_TRUE(list->Editor()->isVisible());
    Retype("33");
    QTest::keyClick(list->Editor(), Qt::Key_Return);
    ASSERT_EQ(listener.ends.size(), 1u);
    EXPECT_EQ(list->GetItemText(2, 1), "20");
}

TEST_F(XListTest, ClickingAwayCommits) {
    DoubleClick(2, 1);
    Retype("300");  // range is the owner's business; 300 is kept as typed
    // Column 0 is not editable, so this click ends the running edit and starts no other.
    Click(4, 0);
    EXPECT_FALSE(list->Editor()->isVisible());
    EXPECT_EQ(list->GetItemText(2, 1), "300");
    ASSERT_EQ(listener.ends.size(), 1u);
    EXPECT_FALSE(listener.ends[0].byReturn);

    // Below the last row.
    DoubleClick(3, 2);
    Retype("7");
    // The rows end at 132 pixels, so y = 250 hits no cell; the edit must be committed all the
    // same.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(100, 250));
    EXPECT_FALSE(list->Editor()->isVisible());
    EXPECT_EQ(list->GetItemText(3, 2), "7");

    // A double-click on another cell while editing commits the first and opens the second.
    DoubleClick(4, 1);
    Retype("12");
    DoubleClick(5, 2);
    EXPECT_EQ(list->GetItemText(4, 1), "12");
    EXPECT_TRUE(list->Editor()->isVisible());
    EXPECT_EQ(list->Editor()->GetRow(), 5);
    EXPECT_EQ(list->Editor()->GetColumn(), 2);
}

TEST_F(XListTest, EnterStoresTheCheckedValue) {
    DoubleClick(2, 1);
    Retype("0");  // below the editor's minimum of 1
    QTest::keyClick(list->Editor(), Qt::Key_Return);
    EXPECT_EQ(list->GetItemText(2, 1), "1");
    ASSERT_EQ(listener.ends.size(), 1u);
    // The listener sees the corrected "1" and not the typed "0", so the range check runs before
    // the callback.
    EXPECT_EQ(listener.ends[0].text, "1");
}

TEST_F(XListTest, GeometryRangeChecksAndTips) {
    QRect c0;
    QRect c1;
    ASSERT_TRUE(list->GetCellRect(2, 0, c0));
    ASSERT_TRUE(list->GetCellRect(2, 1, c1));
    // QRect::right() is the last pixel inside the rectangle, so one more is where the next column
    // has to start, without gap or overlap.
    EXPECT_EQ(c0.right() + 1, c1.left());
    EXPECT_EQ(list->rowHeight(2), 22);
    EXPECT_EQ(list->Header()->height(), 40);

    QRect r;
    // Valid rows are 0 to 5 and valid columns 0 to 2, which makes 6 and 3 the first indexes past
    // the end.
    EXPECT_FALSE(list->GetCellRect(6, 0, r));
    EXPECT_FALSE(list->GetCellRect(0, 3, r));
    EXPECT_FALSE(list->SetItemText(-1, 0, "x"));
    EXPECT_FALSE(list->SetItemEnabled(9, true));
    EXPECT_EQ(list->InsertItem(-1, "x"), -1);
    list->SetItemEditable(0, 7, true);  // ignored
    EXPECT_FALSE(list->IsItemEditable(0, 7));

    int row = 0;
    int column = 0;
    list->HitTestCell(c1.center(), row, column, r);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 1);
    // A miss has to overwrite both outputs; they still hold 2 and 1 from the hit above.
    list->HitTestCell(QPoint(10, 290), row, column, r);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);

    list->SetItemText(2, 0, QString(100, u'x'));
    // Long text is cut to 79 characters for the tip, while the short text of the next check comes
    // back whole.
    EXPECT_EQ(list->CellToolTip(2, 0).size(), 79);
    EXPECT_EQ(list->CellToolTip(2, 1), "20");

    list->DeleteAllItems();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(list->SetItemEnabled(0, true));
}

}  // namespace
