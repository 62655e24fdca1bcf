// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include "ManualClock.h"
#include "controls/BalloonWnd.h"
#include "controls/DigitalEdit.h"

namespace {

// A small dialog: the field under test and a field after it in the tab order.
class DigitalEditTest : public ::testing::Test {
protected:
    // The window owns both fields as their Qt parent. The edit is created before the second field,
    // and Qt's default tab order follows creation order, so Tab in the edit leads to next.
    void SetUp() override {
        window.resize(300, 120);
        edit = new CDigitalEdit(&window, clock.Factory());
        edit->setGeometry(10, 10, 100, 24);
        next = new QLineEdit(&window);
        next->setGeometry(10, 50, 100, 24);
        window.show();
        window.activateWindow();
        // A widget reports hasFocus() only while its window is active, so this wait has to come
        // before setFocus(). The tests depend on focus leaving the edit, so a failure here stops
        // the test at once.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
    }

    // The newest balloon message, or an empty view.
    CBalloonWnd::MessageView LastMessage() const {
        // A field that has not shown a message may have no balloon object at all, and a dismissed
        // balloon has an empty list. Both give an empty view, so a test can read title or text
        // without a null check.
        if (edit->Balloon() == nullptr || edit->Balloon()->Messages().empty()) {
            return {};
        }
        return edit->Balloon()->Messages().front();
    }

    // Sends real key events to the edit, so each character passes the input filter and counts as
    // typing. Text put in with setText() or insert() does not go through that filter.
    void Type(const QString& keys) { QTest::keyClicks(edit, keys); }

    // Declared before window so that it is destroyed after it: the window deletes the edit, which
    // was built with this clock's factory.
    CManualClock clock;
    QWidget window;
    CDigitalEdit* edit = nullptr;
    QLineEdit* next = nullptr;
};

// One key press: the text and cursor position before it, the key, and the text expected
// afterwards.
struct FilterCase {
    eDIGITAL_VALUE_TYPE type;
    const char* before;
    int cursor;
    char key;
    const char* after;
    const char* refusal;  // empty when accepted
};

// The rows fix the rules of the filter. A minus is taken by a signed type at position 0 when the
// text has none yet; a point is taken by a floating-point type when the text has none yet. For
// example, '.' at position 1 of "15" gives "1.5", while a second '.' in "1.5" is refused wherever
// the cursor is.
TEST_F(DigitalEditTest, CharacterFilter) {
    const FilterCase cases[] = {
        {DIGITAL_TYPE_UINT32, "5", 0, '-', "5", "Invalid character '-'"},
        {DIGITAL_TYPE_UINT64, "", 0, '-', "", "Invalid character '-'"},
        {DIGITAL_TYPE_INT32, "5", 0, '-', "-5", ""},
        {DIGITAL_TYPE_INT32, "5", 1, '-', "5", "Invalid character '-'"},
        {DIGITAL_TYPE_INT64, "-5", 0, '-', "-5", "Invalid character '-'"},
        {DIGITAL_TYPE_INT32, "1", 1, '.', "1", "Invalid character '.'"},
        {DIGITAL_TYPE_UINT32, "12", 1, '.', "12", "Invalid character '.'"},
        {DIGITAL_TYPE_FLOAT, "15", 1, '.', "1.5", ""},
        {DIGITAL_TYPE_FLOAT, "1.5", 3, '.', "1.5", "Invalid character '.'"},
        {DIGITAL_TYPE_DOUBLE, "1.5", 0, '.', "1.5", "Invalid character '.'"},
        {DIGITAL_TYPE_UINT32, "1", 1, 'a', "1", "Invalid character 'a'"},
        {DIGITAL_TYPE_DOUBLE, "2", 1, 'e', "2", "Invalid character 'e'"},
        {DIGITAL_TYPE_UINT32, "1", 1, '7', "17", ""},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " + " + c.key);
        edit->SetValueType(c.type);
        edit->setText(c.before);
        // This must follow setText(), which moves the cursor to the end of the text.
        edit->setCursorPosition(c.cursor);
        // Clears the message of the previous row; otherwise an accepted key would appear to have
        // caused it. The balloon is still null if nothing has been shown so far.
        if (edit->Balloon() != nullptr) {
            edit->Balloon()->Dismiss();
        }
        QTest::keyClick(edit, c.key);
        EXPECT_EQ(edit->text(), QString(c.after));
        const auto message = LastMessage();
        if (*c.refusal != 0) {
            EXPECT_EQ(message.title, "Input Error");
            EXPECT_EQ(message.text, c.refusal);
            EXPECT_EQ(message.icon, 3);
            // A refused key must not move the cursor either. This is checked for refusals alone,
            // since an accepted character moves it on by one.
            EXPECT_EQ(edit->cursorPosition(), c.cursor);
        } else {
            EXPECT_TRUE(message.title.isEmpty()) << message.text.toStdString();
        }
        // The balloon never takes the focus from the field.
        EXPECT_TRUE(edit->hasFocus());
    }
}

// The limit is checked when the field is left, not per key. An integer limit allows 0.5 beyond it
// whatever tolerance is passed, so 24 is compared with 23.5, fails, and the text becomes the limit
// itself.
TEST_F(DigitalEditTest, BrokenMaximumIsReplacedByItsLimitWhenTabMovesOn) {
    edit->SetValueType(DIGITAL_TYPE_UINT32);
    edit->SetMinValue(0, 1e-16);
    edit->SetMaxValue(23, 1e-16);
    QSignalSpy changed(edit, &CDigitalEdit::ValueChanged);
    QSignalSpy left(edit, &CDigitalEdit::EditKillFocus);

    Type("24");
    EXPECT_EQ(changed.count(), 0);  // nothing while typing
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(edit->text(), "23");
    // One departure gives one signal: replacing the text with the limit does not add a second.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(left.count(), 1);
    const auto message = LastMessage();
    EXPECT_EQ(message.title, "Data Invalid");
    EXPECT_EQ(message.text, "MaxValue Must <= 23");
    EXPECT_EQ(message.icon, 3);

    // 23 itself passes without a balloon.
    edit->Balloon()->Dismiss();
    edit->setFocus();
    // Without the selection the new digits would be added to the "23" already there instead of
    // replacing it.
    edit->selectAll();
    Type("23");
    QTest::keyClick(edit, Qt::Key_Return);  // Enter moves on like Tab
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(edit->text(), "23");
    // The text ends up as it was, yet typing it again counts as a change, so the running total
    // goes from 1 to 2.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(edit->Balloon()->Messages().empty());
}

// The check depends on the user having edited the field. Here 40 is well over the maximum of 23,
// but it came from setText(), so leaving with the mouse neither corrects it nor emits either
// signal.
TEST_F(DigitalEditTest, LeavingUntouchedSendsNothing) {
    edit->SetValueType(DIGITAL_TYPE_UINT32);
    edit->SetMaxValue(23, 1e-16);
    edit->setText("40");  // set by the program, not typed
    QSignalSpy changed(edit, &CDigitalEdit::ValueChanged);
    QSignalSpy left(edit, &CDigitalEdit::EditKillFocus);
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_TRUE(next->hasFocus());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(left.count(), 0);
    EXPECT_EQ(edit->text(), "40");
    // Nothing has been reported in this test, so there is not even a balloon object. LastMessage()
    // could not show this, as it also returns an empty view for a dismissed balloon.
    EXPECT_EQ(edit->Balloon(), nullptr);
}

// Same starting point as the test above, but left with Enter instead of the mouse. Enter runs the
// check even without an edit: 40 is above 23.5, so the text becomes "23" and both signals are sent
// once.
TEST_F(DigitalEditTest, EnterInAnUntouchedFieldChecksItAndTellsTheParent) {
    edit->SetValueType(DIGITAL_TYPE_UINT32);
    edit->SetMaxValue(23, 1e-16);
    edit->setText("40");  // set by the program, not typed
    QSignalSpy changed(edit, &CDigitalEdit::ValueChanged);
    QSignalSpy left(edit, &CDigitalEdit::EditKillFocus);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(edit->text(), "23");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(LastMessage().text, "MaxValue Must <= 23");
}

// Floating-point limits allow exactly their tolerance beyond them; integer limits always 0.5.
TEST_F(DigitalEditTest, FloatingPointLimitsHoldAtTheirTolerance) {
    struct Case {
        eDIGITAL_VALUE_TYPE type;
        bool isMax;
        double limit;
        double tolerance;
        const char* typed;
        const char* after;  // the text once the field is left
    };
    // Traced through: 2.505 is within 2.5 + 0.01 = 2.51 and stays, 2.515 is not. At the minimum,
    // -1.29 is above -1.25 - 0.05 = -1.30 and stays, -1.31 is not. For the float maximum the edge
    // is 0.75 + 0.125 = 0.875, between 0.87 and 0.88. The integer row fails at 23.5 although 5.0
    // was passed.
    const Case cases[] = {
        {DIGITAL_TYPE_DOUBLE, true, 2.5, 0.01, "2.505", "2.505"},
        {DIGITAL_TYPE_DOUBLE, true, 2.5, 0.01, "2.515", "2.5"},
        {DIGITAL_TYPE_DOUBLE, true, 2.5, 0.0, "2.5", "2.5"},
        {DIGITAL_TYPE_DOUBLE, true, 2.5, 0.0, "2.5000001", "2.5"},
        {DIGITAL_TYPE_DOUBLE, false, -1.25, 0.05, "-1.29", "-1.29"},
        {DIGITAL_TYPE_DOUBLE, false, -1.25, 0.05, "-1.31", "-1.25"},
        // 0.1 as a 32-bit float is a little above 0.1: without a tolerance "0.1" is too small.
        {DIGITAL_TYPE_FLOAT, false, 0.1, 0.0, "0.1", "0.1000000015"},
        {DIGITAL_TYPE_FLOAT, false, 0.1, 1e-6, "0.1", "0.1"},
        {DIGITAL_TYPE_FLOAT, true, 0.75, 0.125, "0.87", "0.87"},
        {DIGITAL_TYPE_FLOAT, true, 0.75, 0.125, "0.88", "0.75"},
        // The tolerance of an integer field is ignored.
        {DIGITAL_TYPE_UINT32, true, 23, 5.0, "23.6", "23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.isMax ? " <= " : " >= ") + std::to_string(c.limit));
        // Rows switch between a minimum and a maximum, so both sides are cleared to let the row's
        // own limit decide the result.
        edit->ClearMinValues();
        edit->ClearMaxValues();
        edit->SetValueType(c.type);
        if (c.isMax) {
            edit->SetMaxValue(c.limit, c.tolerance);
        } else {
            edit->SetMinValue(c.limit, c.tolerance);
        }
        // The Tab that ended the previous row moved the focus to the other field, so it has to be
        // brought back each time.
        edit->setFocus();
        edit->clear();
        edit->insert(c.typed);  // as a paste: the filter does not see it, the check does
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_EQ(edit->text(), QString(c.after));
        // A text that changes on leaving is one that broke its limit, so comparing the two columns
        // also tells whether a balloon is due.
        const bool replaced = QString(c.after) != QString(c.typed);
        EXPECT_EQ(LastMessage().title == "Data Invalid", replaced);
        if (edit->Balloon() != nullptr) {
            edit->Balloon()->Dismiss();
        }
    }
}

TEST_F(DigitalEditTest, PastedDecimalPassesAnIntegerMaximumWithinHalf) {
    edit->SetValueType(DIGITAL_TYPE_UINT32);
    edit->SetMaxValue(23, 1e-16);
    QSignalSpy changed(edit, &CDigitalEdit::ValueChanged);
    QApplication::clipboard()->setText("23.4");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(edit->text(), "23.4");  // pasting is not filtered
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), "23.4");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(LastMessage().title.isEmpty());

    QApplication::clipboard()->setText("23.6");
    edit->setFocus();
    // Makes the second paste replace "23.4" instead of being inserted next to it.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), "23");
    EXPECT_EQ(changed.count(), 2);
}

// Text without a number is read as 0, which meets the minimum of 0. The text is then left exactly
// as typed, not rewritten to "0", and the edit is still announced.
TEST_F(DigitalEditTest, EmptyOrLoneMinusCountsAsZero) {
    edit->SetValueType(DIGITAL_TYPE_INT32);
    edit->SetMinValue(0, 1e-16);
    QSignalSpy changed(edit, &CDigitalEdit::ValueChanged);
    edit->setText("7");
    // Puts the cursor behind the 7, without selecting, so that Backspace has something to delete.
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(changed.count(), 1);

    edit->setFocus();
    Type("-");
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), "-");
    EXPECT_EQ(changed.count(), 2);

    edit->setFocus();
    // setFocus() does not select the text, and the cursor is still behind the minus, so the digit
    // completes "-3". That is below 0 - 0.5, so the minimum replaces it.
    Type("3");  // "-3"
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), "0");
    EXPECT_EQ(LastMessage().text, "MinValue Must >= 0");
    EXPECT_EQ(changed.count(), 3);
}

// Delete brings no character for the filter to judge, but it must still mark the field as edited.
// Removing the minus turns -5 into 5, which is above 3.5, so leaving gives "3".
TEST_F(DigitalEditTest, DeletingWithoutACharacterStillCountsAsAChange) {
    edit->SetValueType(DIGITAL_TYPE_INT32);
    edit->SetMaxValue(3, 1e-16);
    edit->setText("-5");
    // setText() left the cursor at the end, where Delete would have nothing to remove.
    edit->setCursorPosition(0);
    QSignalSpy changed(edit, &CDigitalEdit::ValueChanged);
    QTest::keyClick(edit, Qt::Key_Delete);  // "5", above the maximum
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), "3");
    EXPECT_EQ(changed.count(), 1);
}

// 2.52 is above 2.5 + 0.01 = 2.51, so the limit is broken, but an advisory limit does not replace
// the text. It differs from a binding one in its wording, "Suggest" for "Must", and in its icon, 2
// for 3.
TEST_F(DigitalEditTest, AdvisoryLimitWarnsAndKeepsTheText) {
    edit->SetValueType(DIGITAL_TYPE_DOUBLE);
    edit->AddAdvisoryMaxValue(DigitalValue::FromDouble(2.5), 0.01);
    QSignalSpy changed(edit, &CDigitalEdit::ValueChanged);
    Type("2.52");
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), "2.52");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(LastMessage().text, "MaxValue Suggest <= 2.5");
    EXPECT_EQ(LastMessage().icon, 2);
}

TEST(DigitalEditFormat, LimitsAreShownWithTheirDecimalPlaces) {
    EXPECT_EQ(CDigitalEdit::DecimalPlaces(2.0), 0);
    EXPECT_EQ(CDigitalEdit::DecimalPlaces(0.5), 1);
    EXPECT_EQ(CDigitalEdit::DecimalPlaces(0.25), 2);
    EXPECT_EQ(CDigitalEdit::DecimalPlaces(-1.75), 2);

    // FormatLimit() and CheckText() work on an object that was never shown or focused. The value
    // type is set before each group of calls so that it matches the kind of limit passed in.
    CDigitalEdit edit;
    edit.SetValueType(DIGITAL_TYPE_FLOAT);
    // 0.1 has no short form as a 32-bit float.
    EXPECT_EQ(edit.FormatLimit(DigitalValue::FromFloat(0.1f)), "0.1000000015");
    edit.SetValueType(DIGITAL_TYPE_UINT32);
    // This value does not fit a signed 32-bit integer, and the next one does not fit 32 bits at
    // all, so a conversion through too narrow a type would show up in the text.
    EXPECT_EQ(edit.FormatLimit(DigitalValue::FromUInt32(4000000000u)), "4000000000");
    edit.SetValueType(DIGITAL_TYPE_INT64);
    EXPECT_EQ(edit.FormatLimit(DigitalValue::FromInt64(-5000000000LL)), "-5000000000");

    // Text checks: leading numbers only, exponent and sign honoured.
    edit.SetValueType(DIGITAL_TYPE_INT32);
    // The tolerance of 0 does not count for an integer, so the edge is 100.5: 100.4 passes, 101
    // fails. "1e3" is read as 1000, not as 1, and "  +99abc" as 99.
    edit.SetMaxValue(100, 0);
    EXPECT_TRUE(edit.CheckText("100.4").valid);
    EXPECT_FALSE(edit.CheckText("1e3").valid);
    EXPECT_TRUE(edit.CheckText("  +99abc").valid);
    EXPECT_TRUE(edit.CheckText("nan").valid);  // no leading number: 0
    // Too large for a double, yet it has to count as above the maximum and not as text without a
    // number, which would be 0 and pass.
    EXPECT_FALSE(edit.CheckText("1e999").valid);
    EXPECT_EQ(edit.CheckText("101").limitText, "100");
}

}  // namespace
