// SPDX-License-Identifier: MIT
// One language throughout: the window menu, the About box, the fields' edit menus and Qt's own
// buttons and dialogs speak the language of the string table.

#include <algorithm>

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "WindowFixture.h"
#include "platform/about/EULADlg.h"
#include "wave/WaveWnd.h"

namespace {

struct LanguageCase {
    const char* setting;
    eUI_LANGUAGE language;
    QStringList menu;  // the window menu, a separator as ""
    QString aboutCaption;
    QString versionWord;
    QString okButton;  // Qt's own standard button
    QString copyItem;  // Qt's own edit-menu item, without its shortcut
    QString lookIn;    // Qt's own file dialog
};

QString Plain(QString text) {
    return text.remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
}

// Right-clicks a widget the way the window system does; returns whether the event was taken.
bool RightClick(QWidget* w) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, w->rect().center(),
                            w->mapToGlobal(w->rect().center()));
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

}  // namespace

TEST_F(WindowTest, MenusAboutBoxAndQtsOwnTextsSpeakTheChosenLanguage) {
    const LanguageCase cases[] = {
        {"ENG", UI_LANGUAGE_ENGLISH,
         QStringList{"Mi&nimize", "Ma&ximize", "&Close", "", "&Language", "About(&A)..."},
         "About KestroProTool", "Version ", "OK", "Copy", "Look in:"},
        {"CHS", UI_LANGUAGE_CHINESE_SIMPLIFIED,
         QStringList{QString::fromUtf8("最小化(&N)"), QString::fromUtf8("最大化(&X)"),
                     QString::fromUtf8("关闭(&C)"), "", QString::fromUtf8("语言(&L)"),
                     QString::fromUtf8("关于(&A)...")},
         QString::fromUtf8("关于 KestroProTool"), QString::fromUtf8("版本 "),
         QString::fromUtf8("确定"), QString::fromUtf8("复制"), QString::fromUtf8("查找范围：")},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.setting);
        Window.reset();
        WriteLanguage(c.setting);
        Open({"/nonexistent/ttyKestro0"});
        ASSERT_EQ(Window->Template().Language, c.language);

        QStringList menu;
        for (const QAction* a : Window->WindowMenu()->actions()) {
            menu << (a->isSeparator() ? QString() : a->text());
        }
        EXPECT_EQ(menu, c.menu);

        // F1 opens the About box, all of it in the chosen language.
        auto* about = Window->findChild<QDialog*>(kEULADlgObjectName);
        ASSERT_NE(about, nullptr);
        EXPECT_FALSE(about->isVisible());
        QTest::keyClick(Window.get(), Qt::Key_F1);
        EXPECT_TRUE(about->isVisible());
        EXPECT_EQ(about->windowTitle(), c.aboutCaption);
        const QString version = Window->windowTitle().section(" v", 1);
        EXPECT_EQ(about->findChild<QLabel*>("version")->text(), c.versionWord + version);
        EXPECT_EQ(about->findChild<QLabel*>("licence")->text(),
                  LoadString(IDS_ABOUT_LICENCE, c.language));
        auto* buttons = about->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(Plain(buttons->button(QDialogButtonBox::Ok)->text()), c.okButton);
        about->hide();

        // Qt's own boxes and dialogs, as the window's prompts show them.
        QMessageBox box(QMessageBox::Critical, QString(), QString(), QMessageBox::Ok, Window.get());
        EXPECT_EQ(Plain(box.button(QMessageBox::Ok)->text()), c.okButton);
        QFileDialog files(Window.get());
        files.setOption(QFileDialog::DontUseNativeDialog);
        EXPECT_EQ(files.labelText(QFileDialog::LookIn), c.lookIn);

        // A right-click on a control without a menu of its own opens the window menu...
        EXPECT_TRUE(RightClick(Item(IDC_BUTTON_CONNECT)));
        EXPECT_TRUE(Window->WindowMenu()->isVisible());
        Window->WindowMenu()->hide();
        // A chart has a menu of its own.
        EXPECT_TRUE(RightClick(Window->MovingChart()));
        EXPECT_FALSE(Window->WindowMenu()->isVisible());
        ASSERT_NE(Window->ChartContextMenu(), nullptr);
        EXPECT_TRUE(Window->ChartContextMenu()->isVisible());
        Window->ChartContextMenu()->hide();

        // ... and a field's edit menu, in the same language, ends with the About item.
        QStringList editMenu;
        QTimer::singleShot(0, Window.get(), [&] {
            if (QMenu* open = Window->OpenEditMenu()) {
                for (const QAction* a : open->actions()) {
                    editMenu << (a->isSeparator() ? QString() : Plain(a->text()));
                }
                open->close();
            }
        });
        EXPECT_TRUE(RightClick(Item(IDC_EDIT_BAUD_RATE)));
        ASSERT_GE(editMenu.size(), 3);
        EXPECT_TRUE(std::any_of(editMenu.begin(), editMenu.end(), [&](const QString& item) {
            return item.startsWith(c.copyItem);
        })) << editMenu.join('|').toStdString();
        EXPECT_EQ(editMenu.back(), Plain(c.menu.back()));
        EXPECT_TRUE(editMenu[editMenu.size() - 2].isEmpty());
    }
}
