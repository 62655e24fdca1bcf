// SPDX-License-Identifier: MIT
// The sensitivity dialog driven by mouse and keyboard from the main window, against the simulated
// module: the gate rows, in-place edits, Set, Reset, Confirm and Cancel.

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include "WindowFixture.h"
#include "controls/BalloonWnd.h"
#include "wave/WaveWnd.h"

namespace {

QPoint CellCentre(CXListCtrl* list, int row, int column) {
    QRect r;
    EXPECT_TRUE(list->GetCellRect(row, column, r)) << row << "," << column;
    return r.center();
}

}  // namespace

class SensitivityDialogTest : public WindowTest {
protected:
    // Connected to the module, the dialog opened by its button.
    void OpenDialog() {
        StartSim();
        Open();
        Click(IDC_BUTTON_CONNECT);
        ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
        ShowDialog();
    }
    void ShowDialog() {
        Click(IDC_BUTTON_SENSITIVITY);
        ASSERT_TRUE(Dlg().isVisible());
        ActivateDialog();
    }
    // The offscreen platform neither activates a dialog shown from a click nor forgets a hidden
    // one as its focus window, so the activation goes through the main window.
    void ActivateDialog() {
        Window->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == Window.get(); }));
        Dlg().activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &Dlg(); }));
    }
    CSensingSettingDlg& Dlg() { return Window->SensitivityDialog(); }
    CXListCtrl* List() { return Dlg().ListCtrl(); }
    QString Cell(int row, int column) { return List()->GetItemText(row, column); }

    void DoubleClick(int row, int column) {
        List()->scrollToItem(List()->item(row, column));
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, CellCentre(List(), row, column));
    }
    void ClickCell(int row, int column) {
        List()->scrollToItem(List()->item(row, column));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, CellCentre(List(), row, column));
    }
    void ClickDlg(int id) {
        auto* b = qobject_cast<QPushButton*>(Dlg().GetDlgItem(id));
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Opens the editor on a cell and types over its text.
    void EditCell(int row, int column, const QString& text) {
        DoubleClick(row, column);
        ASSERT_TRUE(List()->Editor()->isVisible()) << row << "," << column;
        List()->Editor()->selectAll();
        QTest::keyClicks(List()->Editor(), text);
    }
    void TypeInto(int id, const QString& text) {
        auto* e = qobject_cast<QLineEdit*>(Dlg().GetDlgItem(id));
        ASSERT_NE(e, nullptr) << id;
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }
};

// Every header title fits its column in both languages: wrapped onto the header's two lines where
// it must, never cut with an ellipsis.
TEST_F(SensitivityDialogTest, HeaderTitlesFitTheirColumnsInBothLanguages) {
    StartSim();
    for (const char* language : {"ENG", "CHS"}) {
        SCOPED_TRACE(language);
        Window.reset();
        WriteLanguage(language);
        Open();
        Click(IDC_BUTTON_CONNECT);
        ShowDialog();
        CXHeaderCtrl* header = List()->Header();
        const QFontMetrics metrics(header->font());
        for (int column = 0; column < 3; ++column) {
            const QString title = List()->horizontalHeaderItem(column)->text();
            const QStringList lines = CXHeaderCtrl::LayOutLabel(
                title, header->font(), header->SectionTextRect(column).size());
            SCOPED_TRACE(title.toStdString());
            EXPECT_FALSE(lines.join(' ').contains(QChar(0x2026))) << lines.join('|').toStdString();
            EXPECT_LE(lines.size() * metrics.lineSpacing(), header->height());
            for (const QString& line : lines) {
                EXPECT_LE(metrics.horizontalAdvance(line), header->SectionTextRect(column).width());
            }
            QString joined = lines.join(QString());
            QString plain = title;
            plain.remove(QRegularExpression("\\s"));
            EXPECT_EQ(joined.remove(QRegularExpression("\\s")), plain);  // nothing left out
        }
    }
}

TEST_F(SensitivityDialogTest, OneRowPerGateWithTheFirstTwoLockedAndTheTemplateLayout) {
    OpenDialog();
    EXPECT_EQ(Dlg().windowTitle(), "Sensibility Configuration");
    EXPECT_FALSE(Dlg().isModal());
    // The module's own gates and values, read on Connect.
    ASSERT_EQ(List()->GetItemCount(), 9);
    EXPECT_EQ(Cell(0, 0), "RG 0 Sensibility");
    EXPECT_EQ(Cell(8, 0), "RG 8 Sensibility");
    for (int row = 0; row < 9; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Cell(row, 1), "50");
        EXPECT_EQ(Cell(row, 2), "40");
        EXPECT_EQ(List()->IsItemEnabled(row), row >= 2);
        EXPECT_EQ(List()->IsItemEditable(row, 1), row >= 2);
        EXPECT_EQ(List()->IsItemEditable(row, 2), row >= 2);
    }
    EXPECT_EQ(qobject_cast<QLineEdit*>(Dlg().GetDlgItem(IDC_SENSING_ALL_MOVING))->text(), "20");
    EXPECT_EQ(qobject_cast<QLineEdit*>(Dlg().GetDlgItem(IDC_SENSING_ALL_MOTIONLESS))->text(), "40");

    // Geometry from template 2000; twelve rows per client height, the header two of them.
    const QSize base = Dlg().DialogBaseUnitsPx();
    EXPECT_EQ(Dlg().size(), DialogUnitsToPixels(QRect(0, 0, 228, 230), base).size());
    EXPECT_EQ(List()->geometry(), DialogUnitsToPixels(QRect(4, 1, 219, 153), base));
    EXPECT_EQ(Dlg().GetDlgItem(IDC_SENSING_CONFIRM)->geometry(),
              DialogUnitsToPixels(QRect(173, 178, 50, 14), base));
    EXPECT_TRUE(qobject_cast<QPushButton*>(Dlg().GetDlgItem(IDC_SENSING_CONFIRM))->isDefault());
    const int h = (List()->height() - 2 * List()->frameWidth()) / 12 - 1;
    EXPECT_EQ(Dlg().RowHeight(), h);
    EXPECT_EQ(List()->rowHeight(5), h);
    EXPECT_EQ(List()->Header()->height(), 2 * h);
    EXPECT_EQ(List()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Half and two quarters of the width left of the scroll bar: no horizontal scrolling.
    EXPECT_EQ(List()->columnWidth(1), List()->columnWidth(2));
    EXPECT_NEAR(List()->columnWidth(0), 2 * List()->columnWidth(1), 1);
    EXPECT_GT(List()->columnWidth(1), 0);
    EXPECT_LE(List()->columnWidth(0) + List()->columnWidth(1) + List()->columnWidth(2),
              List()->viewport()->width());
    EXPECT_EQ(List()->horizontalHeaderItem(0)->text(), "Range Gate\r\n(0.75m/RG)");
    EXPECT_EQ(List()->horizontalHeaderItem(2)->text(), "Motionless Sensibility");

    // A locked row does not open the editor; an unlocked one does, and Escape drops the edit.
    DoubleClick(1, 1);
    EXPECT_FALSE(List()->Editor()->isVisible());
    EditCell(2, 1, "77");
    QTest::keyClick(List()->Editor(), Qt::Key_Escape);
    EXPECT_FALSE(List()->Editor()->isVisible());
    EXPECT_EQ(Cell(2, 1), "50");
    EXPECT_TRUE(Dlg().isVisible());  // Escape in the editor does not cancel the dialog
}

TEST_F(SensitivityDialogTest, EditsCommitByEnterOrClickAwayAndValuesBeyondAByteAreRefused) {
    OpenDialog();
    const size_t before = Sim->ReceivedCommands().size();
    // The module stores one byte: 256 and more are refused with the balloon, never wrapped.
    for (const char* text : {"256", "99999"}) {
        SCOPED_TRACE(text);
        EditCell(2, 1, text);
        QTest::keyClick(List()->Editor(), Qt::Key_Return);
        EXPECT_FALSE(List()->Editor()->isVisible());
        EXPECT_EQ(Cell(2, 1), "50");
        ASSERT_NE(Dlg().RefusalBalloon(), nullptr);
        ASSERT_EQ(Dlg().RefusalBalloon()->Messages().size(), 1u);
        EXPECT_EQ(Dlg().RefusalBalloon()->Messages().front().text,
                  "Enter a whole number from 1 to 255.");
    }
    // Enter ends the edit and goes no further: passed on, it would press Confirm and write the
    // list to the module.
    EXPECT_TRUE(Dlg().isVisible());
    EXPECT_TRUE(Prompts.Boxes.empty()) << Prompts.Last().toStdString();
    EXPECT_EQ(Sim->ReceivedCommands().size(), before);
    EditCell(2, 1, "255");
    QTest::keyClick(List()->Editor(), Qt::Key_Return);
    EXPECT_EQ(Cell(2, 1), "255");

    // A click on another row commits the open edit through the focus loss.
    EditCell(3, 2, "55");
    ClickCell(5, 0);
    EXPECT_FALSE(List()->Editor()->isVisible());
    EXPECT_EQ(Cell(3, 2), "55");

    // The editor's minimum is 1: 0 becomes 1 when it is committed.
    EditCell(4, 1, "0");
    QTest::keyClick(List()->Editor(), Qt::Key_Return);
    EXPECT_EQ(Cell(4, 1), "1");

    Prompts.Boxes.clear();
    ClickDlg(IDC_SENSING_CONFIRM);
    EXPECT_FALSE(Dlg().isVisible());
    EXPECT_EQ(Prompts.Last(), "Write Configuration Succeed | Note");
    const struct {
        int Gate;
        uint16_t Moving, Motionless;
    } expected[] = {{2, 255, 40}, {3, 50, 55}, {4, 1, 40}, {5, 50, 40}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Gate);
        const auto i = static_cast<size_t>(e.Gate);
        EXPECT_EQ(Window->Parameters().MovingSensitivity[i], e.Moving);
        EXPECT_EQ(Window->Parameters().MotionlessSensitivity[i], e.Motionless);
        EXPECT_EQ(Sim->Parameters().MovingSensitivity[i], e.Moving);
        EXPECT_EQ(Sim->Parameters().MotionlessSensitivity[i], e.Motionless);
    }
    // The threshold curve shows the confirmed values.
    Window->MovingChart()->RenderFrame();
    EXPECT_EQ(Window->MovingChart()->GetWavePoints(1).size(), 9u);

    // Shown again, the list holds the confirmed values.
    ShowDialog();
    EXPECT_EQ(Cell(2, 1), "255");
    EXPECT_EQ(Cell(3, 2), "55");
}

TEST_F(SensitivityDialogTest, SetRefusesWhatTheModuleCannotHoldAndCopiesTheRest) {
    OpenDialog();
    const size_t before = Sim->ReceivedCommands().size();
    for (const char* text : {"ab", "256", "-1", "99999", ""}) {
        SCOPED_TRACE(text);
        TypeInto(IDC_SENSING_ALL_MOVING, text);
        TypeInto(IDC_SENSING_ALL_MOTIONLESS, "66");
        ClickDlg(IDC_SENSING_SET);
        EXPECT_EQ(Cell(4, 1), "50");
        EXPECT_EQ(Cell(4, 2), "40");  // nothing of a refused Set is copied
        ASSERT_NE(Dlg().RefusalBalloon(), nullptr);
        EXPECT_EQ(Dlg().RefusalBalloon()->Messages().front().text,
                  "Enter a whole number from 0 to 255.");
    }
    EXPECT_EQ(Sim->ReceivedCommands().size(), before);
    TypeInto(IDC_SENSING_ALL_MOVING, "0");
    ClickDlg(IDC_SENSING_SET);
    for (int row = 0; row < 9; ++row) {  // locked rows included
        SCOPED_TRACE(row);
        EXPECT_EQ(Cell(row, 1), "0");
        EXPECT_EQ(Cell(row, 2), "66");
    }
    ClickDlg(IDC_SENSING_CONFIRM);
    EXPECT_EQ(Prompts.Last(), "Write Configuration Succeed | Note");
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Window->Parameters().MovingSensitivity[i], 0);
        EXPECT_EQ(Window->Parameters().MotionlessSensitivity[i], 66);
    }
    EXPECT_EQ(Sim->Parameters().MovingSensitivity[0], 0);
    EXPECT_EQ(Sim->Parameters().MotionlessSensitivity[8], 66);
}

TEST_F(SensitivityDialogTest, ResetShowsTheDefaultsAndCancelKeepsNothing) {
    OpenDialog();
    TypeInto(IDC_SENSING_ALL_MOVING, "7");
    TypeInto(IDC_SENSING_ALL_MOTIONLESS, "8");
    ClickDlg(IDC_SENSING_SET);
    EditCell(6, 2, "99");
    QTest::keyClick(List()->Editor(), Qt::Key_Return);
    ASSERT_EQ(Cell(6, 2), "99");
    ClickDlg(IDC_SENSING_RESET);
    for (int row = 0; row < 9; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Cell(row, 1), "20");
        EXPECT_EQ(Cell(row, 2), "40");
    }
    EXPECT_TRUE(Dlg().isVisible());
    EXPECT_TRUE(Prompts.Boxes.empty());  // nothing was sent

    // Edits followed by Cancel change nothing, and the next opening shows the arrays.
    ClickDlg(IDC_SENSING_SET);
    ClickDlg(IDC_SENSING_CANCEL);
    EXPECT_FALSE(Dlg().isVisible());
    EXPECT_EQ(Window->Parameters().MovingSensitivity[3], 50);
    ShowDialog();
    EXPECT_EQ(Cell(3, 1), "50");
    EXPECT_EQ(Cell(6, 2), "40");
    // Escape and the close box act as Cancel too.
    QTest::keyClick(&Dlg(), Qt::Key_Escape);
    EXPECT_FALSE(Dlg().isVisible());
    ShowDialog();
    Dlg().close();
    EXPECT_FALSE(Dlg().isVisible());
    EXPECT_TRUE(Prompts.Boxes.empty());
}

TEST_F(SensitivityDialogTest, ConfirmDuringALiveAcquisitionPausesTheReaderForTheWrite) {
    OpenDialog();
    ClickDlg(IDC_SENSING_CANCEL);
    Click(IDC_BUTTON_START);
    ASSERT_EQ(Window->IsRunning(), 1);
    // Apply before the current sensibility is ready does nothing.
    Click(IDC_BUTTON_APPLY);
    ASSERT_EQ(Window->IsSensibilityReady(), 0);
    EXPECT_EQ(Window->Parameters().MovingSensitivity[4], 50);
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() > 2; }));

    // The button is disabled while acquiring, but an open dialog stays usable.
    EXPECT_FALSE(Enabled(IDC_BUTTON_SENSITIVITY));
    Window->OnSensitivities();
    ActivateDialog();
    TypeInto(IDC_SENSING_ALL_MOVING, "33");
    ClickDlg(IDC_SENSING_SET);
    ClickDlg(IDC_SENSING_CONFIRM);
    EXPECT_EQ(Prompts.Last(), "Write Configuration Succeed | Note");
    EXPECT_EQ(Sim->Parameters().MovingSensitivity[4], 33);
    EXPECT_EQ(Window->IsRunning(), 1);
    const uint64_t reports = Window->GetReportCounter();
    ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() > reports + 2; }));
    Click(IDC_BUTTON_START);
    EXPECT_EQ(Window->IsRunning(), 0);
}

TEST_F(SensitivityDialogTest, TheChineseDialogUsesItsOwnTemplateAndTexts) {
    WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig Language=\"CHS\" />\n");
    Open({"/nonexistent/ttyKestro0"});
    Window->OnSensitivities();
    ASSERT_TRUE(Dlg().isVisible());
    EXPECT_EQ(Dlg().Template().Language, UI_LANGUAGE_CHINESE_SIMPLIFIED);
    // Nothing is connected: the caption says the values were not read from a module.
    EXPECT_EQ(Dlg().windowTitle(), QString::fromUtf8("灵敏度设置 — 未从模块读取"));
    EXPECT_EQ(Cell(5, 0), QString::fromUtf8("距离门 5 灵敏度"));
    EXPECT_EQ(List()->horizontalHeaderItem(1)->text(), QString::fromUtf8("运动灵敏度"));
    const QSize base = Dlg().DialogBaseUnitsPx();
    const std::pair<int, QRect> expected[] = {{IDC_SENSING_SET, QRect(127, 193, 37, 14)},
                                              {IDC_SENSING_ALL_MOVING, QRect(82, 175, 40, 14)},
                                              {IDC_SENSING_ALL_MOTIONLESS, QRect(82, 193, 40, 14)}};
    for (const auto& [id, units] : expected) {
        EXPECT_EQ(Dlg().GetDlgItem(id)->geometry(), DialogUnitsToPixels(units, base)) << id;
    }
    QStringList texts;
    for (const QPushButton* b : Dlg().findChildren<QPushButton*>()) {
        texts << b->text();
    }
    for (const char* t : {"设置", "重置", "确定", "取消"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
    }
}

// The list from the keyboard: F2, Enter or a digit edit the current cell, Enter ends the edit and
// the list keeps the keyboard; Enter never reaches Confirm, and Enter on a focused button presses
// that button.
TEST_F(SensitivityDialogTest, TheKeyboardEditsCellsAndEnterNeverConfirms) {
    OpenDialog();
    ClickCell(2, 1);
    ASSERT_TRUE(List()->hasFocus());
    struct Case {
        Qt::Key key;
        QString typed, cell;
    };
    const std::vector<Case> cases = {
        {Qt::Key_Return, "33", "33"},
        {Qt::Key_F2, "41", "41"},
        {Qt::Key_Enter, "12", "12"},
        {Qt::Key_7, "5", "75"},  // the digit starts the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QTest::keyClick(List(), c.key);
        ASSERT_TRUE(List()->Editor()->isVisible());
        EXPECT_TRUE(Dlg().isVisible());
        if (c.key != Qt::Key_7) {
            List()->Editor()->selectAll();
        }
        QTest::keyClicks(List()->Editor(), c.typed);
        QTest::keyClick(List()->Editor(), Qt::Key_Return);
        EXPECT_FALSE(List()->Editor()->isVisible());
        EXPECT_EQ(Cell(2, 1), c.cell);
        EXPECT_TRUE(List()->hasFocus());
        EXPECT_TRUE(Dlg().isVisible());
    }
    // Escape drops an edit begun from the keyboard, and the dialog stays.
    QTest::keyClick(List(), Qt::Key_F2);
    QTest::keyClicks(List()->Editor(), "9");
    QTest::keyClick(List()->Editor(), Qt::Key_Escape);
    EXPECT_EQ(Cell(2, 1), "75");
    EXPECT_TRUE(Dlg().isVisible());
    EXPECT_TRUE(Prompts.Boxes.empty()) << Prompts.Last().toStdString();
    EXPECT_NE(Sim->Parameters().MovingSensitivity[2], 75);

    // Enter on a focused Cancel cancels: nothing is written.
    auto* cancel = qobject_cast<QPushButton*>(Dlg().GetDlgItem(IDC_SENSING_CANCEL));
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return !Dlg().isVisible(); }, 2000));
    EXPECT_TRUE(Prompts.Boxes.empty()) << Prompts.Last().toStdString();
    EXPECT_NE(Sim->Parameters().MovingSensitivity[2], 75);
}
