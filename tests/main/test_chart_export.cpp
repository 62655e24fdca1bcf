// SPDX-License-Identifier: MIT
// The charts' and History's right-click menus: a picture and the shown values to keep.

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>

#include "WindowFixture.h"
#include "platform/common/TimeUtil.h"
#include "wave/WaveWnd.h"

namespace {

// Builds the event by hand with the widget's centre in both local and global coordinates.
// sendEvent delivers it synchronously, so the handler has run by the time this returns and a test
// can read ChartContextMenu() on the next line.
void RightClick(QWidget* w) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, w->rect().center(),
                            w->mapToGlobal(w->rect().center()));
    QApplication::sendEvent(w, &event);
}

// Lists the texts in the order of menu->actions(), the same order Trigger indexes, so a test that
// checks this list also pins the entry numbers it uses afterwards.
QStringList Entries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) {
        texts << a->text();
    }
    return texts;
}

// entry is a zero-based index into the menu's actions. trigger() runs the connected slots before
// it returns, so an answer for the save dialog must already be queued in Prompts. It does not
// close a popup, hence the hide(). A failed ASSERT here leaves only this helper, not the calling
// test.
void Trigger(QMenu* menu, int entry) {
    ASSERT_NE(menu, nullptr);
    ASSERT_LT(entry, menu->actions().size());
    menu->actions()[entry]->trigger();
    menu->hide();
}

// Binary mode keeps line ends as written, so comparisons are byte for byte. A file that cannot be
// opened reads as an empty string.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The CSV holds what the chart shows, gate by gate; the PNG is the chart's picture; both are
// named by date in the Save Data folder unless another place is chosen.
TEST_F(WindowTest, AChartsMenuSavesItsValuesAsCsvAndItsPictureAsPng) {
    Open();
    CWaveWnd* chart = Window->MotionlessChart();
    const int gates = chart->GetSampleCount();
    ASSERT_GT(gates, 2);
    std::vector<int16_t> energies(static_cast<size_t>(gates));
    for (int k = 0; k < gates; ++k) {
        // A different energy for each gate (3, 10, 17, ...), so a shifted or swapped row in the
        // CSV cannot go unnoticed.
        energies[static_cast<size_t>(k)] = static_cast<int16_t>(7 * k + 3);
    }
    chart->AddWaveData(0, energies.data(), gates);
    QCoreApplication::processEvents();

    RightClick(chart);
    QMenu* menu = Window->ChartContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // The click on the chart must open the chart's menu alone, not the window's own menu as well.
    EXPECT_FALSE(Window->WindowMenu()->isVisible());
    EXPECT_EQ(Entries(menu).join('|'), "Save Picture as PNG...|Copy Picture|Save Values as CSV...");

    const std::filesystem::path csv = Root / "values.csv";
    // Queued before the entry is triggered: with no answer waiting, the recording prompts return
    // nullopt, which counts as a cancelled dialog.
    Prompts.SaveAnswers.push_back(QString::fromStdString(csv.string()));
    Trigger(menu, 2);
    const QString initial = Prompts.SaveInitial;
    EXPECT_TRUE(initial.startsWith(QString::fromStdString((Root / "SaveData").string()) + "/" +
                                   "KestroProTool_"))
        << initial.toStdString();
    EXPECT_TRUE(initial.endsWith("_motionless.csv")) << initial.toStdString();
    EXPECT_TRUE(Prompts.SaveFilter.contains("*.csv"));
    // Series 0 holds the energies set above. The thresholds are series 1, which this test never
    // fills, so the expected column is read back from the chart.
    const std::vector<int16_t> thresholds = chart->GetWaveSamples(1);
    std::string expected = "gate,distance_m,energy,threshold\n";
    for (int k = 0; k < gates; ++k) {
        char line[64];
        // Gates lie 0.75 m apart: gate 2 gives "2,1.50,17," followed by its threshold.
        std::snprintf(line, sizeof line, "%d,%.2f,%d,%d\n", k, 0.75 * k, 7 * k + 3,
                      thresholds[static_cast<size_t>(k)]);
        expected += line;
    }
    EXPECT_EQ(FileText(csv), expected);

    const std::filesystem::path png = Root / "chart.png";
    RightClick(chart);
    Prompts.SaveAnswers.push_back(QString::fromStdString(png.string()));
    Trigger(Window->ChartContextMenu(), 0);
    EXPECT_TRUE(Prompts.SaveInitial.endsWith("_motionless.png"));
    const QImage saved(QString::fromStdString(png.string()), "PNG");
    ASSERT_FALSE(saved.isNull());
    // QImage's comparison also looks at the pixel format, and a loaded PNG may have another one
    // than a grabbed widget, so both sides are converted first.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              chart->grab().toImage().convertToFormat(QImage::Format_RGB32));

    RightClick(chart);
    Trigger(Window->ChartContextMenu(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), saved.size());

    // A cancelled dialog writes nothing; a place that cannot be written says why.
    RightClick(Window->MovingChart());
    Prompts.SaveAnswers.push_back(std::nullopt);
    Trigger(Window->ChartContextMenu(), 2);
    // Boxes has collected since the window opened, so this also shows that the successful saves
    // above raised no message.
    EXPECT_TRUE(Prompts.Boxes.empty());
    RightClick(Window->MovingChart());
    // The parent folder does not exist, so the file cannot be created; the last check makes sure
    // the export did not create that folder on the way.
    Prompts.SaveAnswers.push_back(QString::fromStdString((Root / "missing" / "x.csv").string()));
    Trigger(Window->ChartContextMenu(), 2);
    ASSERT_EQ(Prompts.Boxes.size(), 1u);
    EXPECT_TRUE(Prompts.Boxes[0].Text.startsWith("The file could not be saved:\n"))
        << Prompts.Last().toStdString();
    EXPECT_FALSE(std::filesystem::exists(Root / "missing"));
}

// History's menu keeps the whole window's picture and every sample it shows, with clock times.
TEST_F(WindowTest, HistorysMenuSavesEverySampleWithItsClockTime) {
    OpenConnected(50);
    Click(IDC_BUTTON_START);
    // Waits for a handful of samples, so that the rows, and the onsets that depend on a preceding
    // sample, have something to be checked against.
    ASSERT_TRUE(WaitFor([&] { return Window->PresenceHistory().Size() >= 5; }));
    Click(IDC_BUTTON_START);  // stopped: the history holds still
    ASSERT_EQ(Window->IsRunning(), 0);
    Window->OnHistory();
    CHistoryWnd* history = Window->HistoryWindow();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(history));

    RightClick(history->Chart());
    QMenu* menu = Window->ChartContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu).join('|'),
              "Save Picture as PNG...|Copy Picture|Save Values as CSV...|Save Report...");
    const std::filesystem::path csv = Root / "history.csv";
    Prompts.SaveAnswers.push_back(QString::fromStdString(csv.string()));
    Trigger(menu, 2);
    EXPECT_TRUE(Prompts.SaveInitial.endsWith("_history.csv"));
    const auto samples = Window->PresenceHistory().Snapshot(static_cast<int64_t>(MS_GetTime()));
    const std::string text = FileText(csv);
    const QStringList lines = QString::fromStdString(text).split('\n', Qt::SkipEmptyParts);
    // One header row plus one row per sample; SkipEmptyParts drops the empty piece after a final
    // line break.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(samples.size() + 1)) << text;
    EXPECT_EQ(lines[0],
              "time,seconds_ago,state,moving_distance_m,moving_energy,"
              "motionless_distance_m,motionless_energy");
    const QString today = QDateTime::currentDateTime().toString("yyyy-MM-ddT");
    for (size_t i = 0; i < samples.size(); ++i) {
        const PresenceSample& s = samples[i];
        const QString line = lines[static_cast<qsizetype>(i + 1)];
        EXPECT_TRUE(line.startsWith(today)) << line.toStdString();
        // Compared from the state column on, because seconds_ago depends on the moment of the
        // export. Distances are stored in centimetres and written in metres: 150 becomes "1.50".
        const QString tail = QString::asprintf(
            ",%u,%.2f,%u,%.2f,%u", unsigned(s.State), s.MovingDistance / 100.0,
            unsigned(s.MovingEnergy), s.MotionlessDistance / 100.0, unsigned(s.MotionlessEnergy));
        EXPECT_TRUE(line.endsWith(tail)) << line.toStdString() << " / " << tail.toStdString();
    }

    const std::filesystem::path png = Root / "history.png";
    RightClick(history->Chart());
    Prompts.SaveAnswers.push_back(QString::fromStdString(png.string()));
    Trigger(Window->ChartContextMenu(), 0);
    const QImage saved(QString::fromStdString(png.string()), "PNG");
    EXPECT_EQ(saved.size(), history->grab().toImage().size());

    // The report of what History holds: one page with its picture and every onset in it.
    const std::filesystem::path report = Root / "history.html";
    RightClick(history->Chart());
    Prompts.SaveAnswers.push_back(QString::fromStdString(report.string()));
    // Entry 3 exists only in History's menu; the chart menu in the test above ends at 2.
    Trigger(Window->ChartContextMenu(), 3);
    EXPECT_TRUE(Prompts.SaveInitial.endsWith("_report.html"));
    const std::string page = FileText(report);
    EXPECT_NE(page.find("<h1>History</h1>"), std::string::npos);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    size_t onsets = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Whether a sample is an onset depends on the one before it; the first has none and passes
        // nullptr. Each true result adds one.
        onsets += IsOnset(samples[i], i > 0 ? &samples[i - 1] : nullptr);
    }
    EXPECT_NE(page.find("<tr><th>triggers</th><td>" + std::to_string(onsets) + "</td></tr>"),
              std::string::npos)
        << page.substr(0, 3000);
    // The chart's marks must agree with the count in the report and with the one worked out here
    // from the snapshot.
    EXPECT_EQ(history->Chart()->OnsetMarks().size(), onsets);
}
