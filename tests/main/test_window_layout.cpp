// SPDX-License-Identifier: MIT
// What the operator reads in the main window, in both languages: every text inside its control,
// no control over another, and a window that cannot be shrunk until its fonts are unreadable.

#include <algorithm>
#include <filesystem>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include "WindowFixture.h"
#include "controls/ColorStatic.h"
#include "wave/WaveWnd.h"

namespace {

struct LanguageSetting {
    const char* Setting;
    int Language;
};

constexpr LanguageSetting kLanguages[] = {{"ENG", UI_LANGUAGE_ENGLISH},
                                          {"CHS", UI_LANGUAGE_CHINESE_SIMPLIFIED}};

// Where a control draws its text, as its style lays it out.
QRect TextRoom(QWidget* w) {
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (button->menu() != nullptr) {
            room.setRight(room.right() - button->style()->pixelMetric(
                                             QStyle::PM_MenuButtonIndicator, &option, button));
        }
        return room;
    }
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        return check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->contentsRect();
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // The style draws the label a pixel in from each side of the edit field.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        return combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
            .adjusted(1, 0, -1, 0);
    }
    return w->rect();
}

QString TextOf(QWidget* w) {
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text();
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        return group->title();
    }
    return QString();
}

// Every text the control can show fits where it is drawn, in width and in lines.
void ExpectFits(QWidget* w, const QStringList& texts) {
    const QFontMetrics metrics(w->font());
    const QRect room = qobject_cast<QGroupBox*>(w) != nullptr ? w->rect() : TextRoom(w);
    for (const QString& text : texts) {
        const QSize need = metrics.size(Qt::TextShowMnemonic, text);
        EXPECT_LE(need.width(), room.width())
            << w->objectName().toStdString() << " \"" << text.toStdString() << "\"";
        const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
        EXPECT_LE(lines * metrics.height(), std::max(room.height(), metrics.height()))
            << w->objectName().toStdString() << " \"" << text.toStdString() << "\"";
    }
}

// Each shown control of a dialog holds its text, and none lies over another (a group box frames
// others and is left out of that).
void ExpectLaidOut(QWidget* dialog) {
    std::vector<QWidget*> shown;
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() || w->isHidden()) {
            continue;
        }
        ExpectFits(w, {TextOf(w)});
        // Every choice of a list box (the port box shortens names on purpose).
        auto* combo = qobject_cast<QComboBox*>(w);
        if (combo != nullptr &&
            combo->objectName() != QStringLiteral("IDC_%1").arg(IDC_COMBO_PORT)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i) {
                items << combo->itemText(i);
            }
            EXPECT_FALSE(items.isEmpty()) << combo->objectName().toStdString();
            ExpectFits(combo, items);
        }
        if (qobject_cast<QGroupBox*>(w) == nullptr) {
            shown.push_back(w);
        }
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " and "
                << shown[j]->objectName().toStdString();
        }
    }
}

}  // namespace

TEST_F(WindowTest, EveryTextFitsItsControlAndNoControlCoversAnotherInBothLanguages) {
    for (const LanguageSetting& language : kLanguages) {
        SCOPED_TRACE(language.Setting);
        Window.reset();
        WriteLanguage(language.Setting);
        Open({"/nonexistent/ttyKestro0"});
        ASSERT_EQ(Window->Template().Language, language.Language);

        // The texts a button or label takes on besides the template's: a connection, a run, a
        // replay paused at its longest position and a recording of an hour and a gigabyte.
        const std::pair<int, QStringList> changing[] = {
            {IDC_BUTTON_CONNECT, {LoadString(IDS_CONNECT), LoadString(IDS_DISCONNECT)}},
            {IDC_BUTTON_START, {LoadString(IDS_START), LoadString(IDS_STOP)}},
            {IDC_BUTTON_REPLAY, {LoadString(IDS_REPLAY), LoadString(IDS_STOP)}},
            {IDC_BUTTON_REPLAY_PAUSE,
             {LoadString(IDS_REPLAY_PAUSE), LoadString(IDS_REPLAY_RESUME)}},
        };
        for (const auto& [id, texts] : changing) {
            ExpectFits(Item(id), texts);
        }
        CReplayBar* bar = Window->ReplayBar();
        QStringList positions;
        for (const ReplayProgress& p :
             {ReplayProgress{.Timed = true, .PositionMs = 3599900, .LengthMs = 3599900},
              ReplayProgress{.Timed = true, .PositionMs = 35999000, .LengthMs = 36000000},
              ReplayProgress{.Timed = false, .Shown = 999999, .Frames = 999999}}) {
            bar->ShowReplay(p);
            positions << Text(IDC_STATIC_REPLAY_POSITION);
        }
        ExpectFits(Item(IDC_STATIC_REPLAY_POSITION), positions);
        bar->ShowRecording(36000000, 1023ULL * 1024 * 1024);
        ExpectFits(Item(IDC_STATIC_RECORDING), {Text(IDC_STATIC_RECORDING)});

        // With the replay bar showing, its speed box among the controls.
        bar->ShowReplay(ReplayProgress{.Timed = true, .PositionMs = 2600, .LengthMs = 6600});
        ExpectLaidOut(Window.get());
        bar->ShowNothing();
        ExpectLaidOut(&Window->SensitivityDialog());
    }
}

TEST_F(WindowTest, DraggedSmallTheWindowStopsWhileItsTextsStayReadableAndInside) {
    for (const LanguageSetting& language : kLanguages) {
        SCOPED_TRACE(language.Setting);
        Window.reset();
        WriteLanguage(language.Setting);
        Open({"/nonexistent/ttyKestro0"});
        const int base = QFontInfo(Item(IDC_BUTTON_CONNECT)->font()).pixelSize();
        Window->resize(1, 1);
        ASSERT_TRUE(WaitFor([&] { return Window->GetDialogScale() < 1.0; }));
        for (QWidget* w : Window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isWindow() || w->isHidden() || TextOf(w).isEmpty()) {
                continue;
            }
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_GE(QFontInfo(w->font()).pixelSize(), base * 3 / 4);
            ExpectFits(w, {TextOf(w)});
        }
    }
}

// The target box draws every line in one font and shrinks it for a line too wide: no loss text
// may be that wide, and a long stable port name is shortened, keeping what tells adapters apart.
TEST_F(WindowTest, TheTargetBoxKeepsItsFontWhileTheModuleOfALongPortNameIsAway) {
    const std::filesystem::path folder = Root / "serial" / "by-id";
    std::filesystem::create_directories(folder);
    const std::string link = (folder / "usb-Olvek_Radar_Bridge_A50285BJ-if00-port0").string();
    for (const LanguageSetting& language : kLanguages) {
        SCOPED_TRACE(language.Setting);
        Window.reset();
        Sim.reset();
        WriteLanguage(language.Setting);
        SimOptions options;
        options.ReportRateHz = 50;
        options.LinkPath = link;
        StartSim(options);
        Open({link});
        auto* info = qobject_cast<CColorStatic*>(Item(IDC_STATIC_TARGET_INFO));
        ASSERT_NE(info, nullptr);
        const QFontMetrics metrics(info->font());
        const int room = info->EffectiveTextRect().width();
        for (int loss : {IDS_LOSS_HANG_UP, IDS_LOSS_READ_FAILED, IDS_LOSS_WRITE_FAILED,
                         IDS_LOSS_NO_DATA, IDS_LOSS_CLOSED}) {
            for (const QString& words :
                 {LoadString(loss),
                  LoadString(IDS_LOSS_SYSTEM_ERROR).arg(LoadString(loss), "121")}) {
                EXPECT_LE(metrics.horizontalAdvance(words), room) << words.toStdString();
            }
        }
        for (int id : {IDS_LINK_LOST_HEADING, IDS_PORT_WILL_NOT_RETURN}) {
            EXPECT_LE(metrics.horizontalAdvance(LoadString(id)), room) << id;
        }

        Click(IDC_BUTTON_CONNECT);
        ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
        Click(IDC_BUTTON_START);
        ASSERT_TRUE(WaitFor([&] { return Window->GetReportCounter() >= 3; }));
        Sim->Vanish();
        const QString before =
            LoadString(IDS_WAITING_FOR_MODULE).section(QStringLiteral("%1"), 0, 0);
        ASSERT_TRUE(WaitFor([&] { return Text(IDC_STATIC_TARGET_INFO).contains(before); }))
            << Text(IDC_STATIC_TARGET_INFO).toStdString();
        const QString waiting = Text(IDC_STATIC_TARGET_INFO).split('\n').last();
        EXPECT_TRUE(waiting.contains("A50285BJ-if00-port0")) << waiting.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(waiting), room) << waiting.toStdString();
        EXPECT_EQ(info->LayoutFont().pointSizeF(), info->font().pointSizeF());
        Click(IDC_BUTTON_START);
    }
}

// On a screen smaller than the template at its DPI (run once more on such a screen by CTest) the
// window starts scaled down, whole and with room for its title bar, its texts still inside.
TEST_F(WindowTest, TheWindowStartsWhollyOnItsScreenInBothLanguages) {
    for (const LanguageSetting& language : kLanguages) {
        SCOPED_TRACE(language.Setting);
        Window.reset();
        WriteLanguage(language.Setting);
        Open({"/nonexistent/ttyKestro0"});
        const QRect area = Window->screen()->availableGeometry();
        const int titleBar = Window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        EXPECT_LE(Window->height() + titleBar, area.height());
        EXPECT_LE(Window->width(), area.width());
        EXPECT_TRUE(area.contains(Window->frameGeometry()))
            << Window->frameGeometry().width() << "x" << Window->frameGeometry().height() << " on "
            << area.width() << "x" << area.height();
        ExpectLaidOut(Window.get());
        // Laid out to the size it has: the charts and the field beside Save Data reach its right
        // side, whatever the screen made of its width and height.
        const int margin = Window->width() / 100 + 4;
        EXPECT_GE(Window->MotionlessChart()->geometry().right(), Window->width() - margin);
        EXPECT_GE(Item(IDC_BUTTON_BROWSE)->geometry().right(), Window->width() - margin);
    }
}
