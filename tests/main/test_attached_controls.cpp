// SPDX-License-Identifier: MIT
// The program's own controls in their places in the main window: the lamp, the target text, the
// resize tool, and the About box library the window calls.

#include <cmath>

#include <QFontMetricsF>
#include <QLabel>

#include "WindowFixture.h"
#include "controls/ASkinButton.h"
#include "controls/ColorStatic.h"
#include "platform/about/EULADlg.h"
#include "support/ReportFrames.h"
#include "wave/WaveWnd.h"

namespace {

// The lamp's colour where the images have their glass (178, 220 of 356 x 344), as painted.
QColor LampGlass(CASkinButton* lamp) {
    const QImage shot = lamp->grab().toImage();
    return shot.pixelColor(shot.width() * 178 / 356, shot.height() * 220 / 344);
}

struct Recorded {
    QWidget* Widget;
    QRect Geometry;
    QFont Font;
};

std::vector<Recorded> RecordChildren(QWidget* window) {
    std::vector<Recorded> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isWindow() && w->window() == window) {
            out.push_back({w, w->geometry(), w->font()});
        }
    }
    return out;
}

}  // namespace

// Green says a report found nobody, red that it found someone; without a report standing
// (before a connection, after Stop) the lamp is the neutral grey of its own image.
TEST_F(WindowTest, TheLampIsNeutralWithoutAReportGreenForNobodyAndRedForSomeone) {
    WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig ReplayInterval=\"3000\" />\n");
    auto recording = [&](const char* name, uint8_t state) {
        const std::filesystem::path file = Root / name;
        const testframes::Bytes bytes = testframes::BasicFrame(state, 150, 60, 0, 0);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return QString::fromStdString(file.string());
    };
    const QString moving = recording("moving.dat", 1);
    const QString nobody = recording("nobody.dat", 0);
    Open({"/nonexistent/ttyKestro0"});
    CASkinButton* lamp = Window->Lamp();
    ASSERT_EQ(Item(IDC_INDICATOR_LIGHT), lamp);
    EXPECT_FALSE(lamp->isEnabled());
    EXPECT_FALSE(lamp->testAttribute(Qt::WA_SetCursor));  // no hand over a lamp that takes no click
    EXPECT_EQ(lamp->GetKind(), CASkinButton::KIND_CHECKBOX);
    EXPECT_EQ(lamp->geometry(),
              DialogUnitsToPixels(QRect(138, 2, 67, 61), Window->DialogBaseUnitsPx()));

    auto neutral = [](const QColor& c) {
        return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12;
    };
    QColor glass = LampGlass(lamp);
    EXPECT_TRUE(neutral(glass)) << glass.name().toStdString();
    EXPECT_TRUE(Window->IsLampNeutral());

    Prompts.OpenAnswers.push_back(nobody);
    Click(IDC_BUTTON_REPLAY);
    ASSERT_TRUE(WaitFor([&] { return !Window->IsLampNeutral(); }));
    glass = LampGlass(lamp);
    EXPECT_GT(glass.green(), glass.red() + 60) << glass.name().toStdString();
    Click(IDC_BUTTON_REPLAY);
    EXPECT_TRUE(neutral(LampGlass(lamp))) << LampGlass(lamp).name().toStdString();

    Prompts.OpenAnswers.push_back(moving);
    Click(IDC_BUTTON_REPLAY);
    ASSERT_TRUE(WaitFor([&] { return Window->IsLampOn(); }));
    glass = LampGlass(lamp);
    EXPECT_GT(glass.red(), glass.green() + 60) << glass.name().toStdString();

    Click(IDC_BUTTON_REPLAY);  // stop: no report stands any more
    EXPECT_FALSE(Window->IsLampOn());
    glass = LampGlass(lamp);
    EXPECT_TRUE(neutral(glass)) << glass.name().toStdString();
}

TEST_F(WindowTest, TheTargetTextIsWhiteOnTheSlateBoxAndTheChartsShareTheSlate) {
    Open({"/nonexistent/ttyKestro0"});
    auto* info = qobject_cast<CColorStatic*>(Item(IDC_STATIC_TARGET_INFO));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->LayoutLines().size(), 1u);  // no report yet: one line that says so
    const QImage shot = info->grab().toImage();
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0x2A, 0x32, 0x3C));
    // The band around each plot is the same slate as the boxes and the lamp's ground.
    for (CWaveWnd* chart : {Window->MovingChart(), Window->MotionlessChart()}) {
        const QImage band = chart->grab().toImage();
        EXPECT_EQ(band.pixelColor(band.width() - 1, band.height() - 1), QColor(0x2A, 0x32, 0x3C));
    }
    int white = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            white += c.red() > 230 && c.green() > 230 && c.blue() > 230 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 50);
}

// The target text in its box, as the window formats it, in both languages: three lines, each whole
// (no wrap), no empty fourth line from the Chinese format's final line break.
TEST_F(WindowTest, TheTargetTextIsThreeWholeLinesInBothLanguages) {
    for (const char* language : {"ENG", "CHS"}) {
        SCOPED_TRACE(language);
        Window.reset();
        WriteLanguage(language);
        Open({"/nonexistent/ttyKestro0"});
        auto* info = qobject_cast<CColorStatic*>(Item(IDC_STATIC_TARGET_INFO));
        ASSERT_NE(info, nullptr);
        // The widest state with the longest firmware text the module gives.
        info->setText(LoadString(IDS_TARGET_INFO_FORMAT)
                          .arg("V1.02.22062416", LoadString(IDS_STATE_BOTH), "12.34")
                          .arg(100)
                          .arg("12.34")
                          .arg(100)
                          .replace("\r\n", "\n"));
        const auto lines = info->LayoutLines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_DOUBLE_EQ(lines[0].height(), lines[1].height());
        EXPECT_DOUBLE_EQ(lines[1].height(), lines[2].height());
        // Centred with even gaps: as much room above the first line as below the last.
        EXPECT_NEAR(lines[0].top(), info->height() - lines[2].bottom(), 1.0);
        const QFontMetricsF metrics(info->LayoutFont());
        for (const QString& line : CColorStatic::SplitLines(info->text())) {
            EXPECT_LE(metrics.horizontalAdvance(line), info->EffectiveTextRect().width());
        }
        EXPECT_GT(info->EffectiveTextRect().left(), 0);
    }
}

// The current-sensibility fields are filled by the program: they look read-only (the window's own
// ground), unlike a field one types into.
TEST_F(WindowTest, ReadOnlyFieldsLookReadOnly) {
    Open({"/nonexistent/ttyKestro0"});
    const auto inside = [&](int id) {
        QWidget* w = Item(id);
        return w->grab().toImage().pixelColor(w->width() / 2, w->height() / 2);
    };
    const QColor ground = Window->palette().color(QPalette::Window);
    for (int id : {IDC_EDIT_CURRENT_MOVING, IDC_EDIT_CURRENT_MOTIONLESS}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(qobject_cast<QLineEdit*>(Item(id))->isReadOnly());
        EXPECT_EQ(inside(id), ground);
    }
    EXPECT_NE(inside(IDC_EDIT_BAUD_RATE), ground);
}

TEST_F(WindowTest, TheNarrowestWidthScalesEveryFontAndTheBaseSizeRestoresEveryRectangle) {
    Open({"/nonexistent/ttyKestro0"});
    const std::vector<Recorded> base = RecordChildren(Window.get());
    ASSERT_GE(base.size(), Window->Template().Controls.size());
    const QSize full = Window->size();

    Window->resize(Window->minimumWidth(), full.height());
    ASSERT_TRUE(WaitFor([&] { return Window->GetDialogScale() < 0.8; }));
    const double sx = static_cast<double>(Window->width()) / full.width();
    EXPECT_NEAR(Window->GetDialogScale(), sx, 1e-9);
    for (const Recorded& r : base) {
        SCOPED_TRACE(r.Widget->objectName().toStdString());
        const QRect g = r.Geometry;
        const int x = static_cast<int>(std::trunc(g.left() * sx));
        const int right = static_cast<int>(std::trunc((g.left() + g.width()) * sx));
        EXPECT_EQ(r.Widget->x(), x);
        EXPECT_EQ(r.Widget->width(), right - x);
        EXPECT_EQ(r.Widget->y(), g.y());  // the height did not change
        EXPECT_EQ(r.Widget->height(), g.height());
        if (r.Font.pixelSize() > 0) {
            EXPECT_EQ(r.Widget->font().pixelSize(),
                      std::max(1, static_cast<int>(r.Font.pixelSize() * sx)));
        } else {
            // Point sizes are scaled as the whole pixels they stand for, truncated.
            const double dpi = r.Widget->logicalDpiY();
            const double pixels = std::max(
                1.0, std::trunc(static_cast<double>(std::lround(r.Font.pointSizeF() * dpi / 72.0)) *
                                sx));
            EXPECT_DOUBLE_EQ(r.Widget->font().pointSizeF(), pixels * 72.0 / dpi);
        }
    }
    // The charts were set up again at the new scale.
    EXPECT_EQ(Window->MovingChart()->GetSampleCount(), 24);

    Window->resize(full);
    ASSERT_TRUE(WaitFor([&] { return Window->GetDialogScale() == 1.0; }));
    for (const Recorded& r : base) {
        SCOPED_TRACE(r.Widget->objectName().toStdString());
        EXPECT_EQ(r.Widget->geometry(), r.Geometry);
        EXPECT_EQ(r.Widget->font().pixelSize(), r.Font.pixelSize());
        EXPECT_DOUBLE_EQ(r.Widget->font().pointSizeF(), r.Font.pointSizeF());
    }
}

TEST(AboutLibrary, ShowsWithoutBlockingAndSurvivesItsOwner) {
    EXPECT_EQ(Olvek_EULADlg_Create(nullptr, L"KestroProTool", nullptr), nullptr);
    EXPECT_EQ(Olvek_EULADlg_Show(nullptr, EULADLG_SW_SHOW), 0);
    Olvek_EULADlg_Destroy(nullptr);

    auto owner = std::make_unique<QWidget>();
    EXPECT_EQ(Olvek_EULADlg_Create(owner.get(), nullptr, nullptr), nullptr);
    OLVEK_EULADLG_HANDLE handle = Olvek_EULADlg_Create(owner.get(), L"Produkt \u00c4", nullptr);
    ASSERT_NE(handle, nullptr);
    auto* box = owner->findChild<QDialog*>(kEULADlgObjectName);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(Olvek_EULADlg_Show(handle, EULADLG_SW_SHOW), 1);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("About Produkt Ä"));
    auto* licence = box->findChild<QLabel*>("licence");
    ASSERT_NE(licence, nullptr);
    EXPECT_FALSE(licence->text().isEmpty());
    EXPECT_EQ(Olvek_EULADlg_Show(handle, EULADLG_SW_HIDE), 1);
    EXPECT_FALSE(box->isVisible());

    // An owner that goes first takes the box with it; the handle then answers 0 and is freed.
    owner.reset();
    EXPECT_EQ(Olvek_EULADlg_Show(handle, EULADLG_SW_SHOW), 0);
    Olvek_EULADlg_Destroy(handle);
}

TEST_F(WindowTest, ClosingTheWindowDestroysTheAboutBox) {
    Open({"/nonexistent/ttyKestro0"});
    Window->OnAbout();
    auto* box = Window->findChild<QDialog*>(kEULADlgObjectName);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    Window->close();
    EXPECT_EQ(Window->AboutHandle(), nullptr);
    EXPECT_EQ(Window->findChild<QDialog*>(kEULADlgObjectName), nullptr);
}
