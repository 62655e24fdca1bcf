// SPDX-License-Identifier: MIT
// The right-click menu of the charts and of History: the picture as PNG or on the clipboard, the
// shown values as CSV, saved by default in the Save Data folder under a name by date.

#include <cerrno>

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "main/ChartExport.h"
#include "main/OlvekKestroProToolDlg.h"
#include "main/PathText.h"
#include "main/SystemErrorText.h"
#include "platform/common/TimeUtil.h"
#include "wave/WaveWnd.h"

// Builds a fresh menu at each right click on a chart or on History, and sends the chosen entry to
// a file or to the clipboard. The picture entries are shared, while the CSV entries differ because
// the values come from a chart or from the presence history. Each entry gathers its data when it
// is triggered, not when the menu opens. Saves then ask AskExportPath for a path and end quietly
// when there is none. A failed write goes to ShowExportFailure, which reads errno, so no other
// call may come between the two.
void COlvekKestroProToolDlg::InstallChartMenus() {
    for (CWaveWnd* chart : {ChartMoving, ChartMotionless}) {
        chart->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(chart, &QWidget::customContextMenuRequested, this, [this, chart](const QPoint& at) {
            const wchar_t* suffix = chart == ChartMoving ? L"_moving" : L"_motionless";
            auto menu = std::make_unique<QMenu>(this);
            AddPictureEntries(*menu, chart, suffix);
            menu->addAction(LoadString(IDS_CHART_SAVE_CSV), this, [this, chart, suffix] {
                const bool learned =
                    !(chart == ChartMoving ? LearnedMoving : LearnedMotionless).empty();
                SaveValues(GateChartCsv(*chart, learned), suffix);
            });
            OpenChartMenu(std::move(menu), chart->mapToGlobal(at));
        });
    }
}

// Needs HistoryWnd to exist, so CreateHistoryWindow calls it right after making the window. It
// must run once per window: a second connection would build two menus for one click.
void COlvekKestroProToolDlg::InstallHistoryMenu() {
    CHistoryChart* chart = HistoryWnd->Chart();
    chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chart, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto menu = std::make_unique<QMenu>(this);
        // The whole window: the chart with its legend and axes.
        AddPictureEntries(*menu, HistoryWnd.get(), L"_history");
        menu->addAction(LoadString(IDS_CHART_SAVE_CSV), this, [this] {
            // One tick value bounds the snapshot and goes into the CSV with the wall-clock time,
            // so that both describe the same moment.
            const int64_t now = static_cast<int64_t>(MS_GetTime());
            SaveValues(HistoryCsv(Session->PresenceHistory().Snapshot(now), now,
                                  QDateTime::currentDateTime()),
                       L"_history");
        });
        menu->addAction(LoadString(IDS_HISTORY_SAVE_REPORT), this, [this] { SaveHistoryReport(); });
        OpenChartMenu(std::move(menu), HistoryWnd->Chart()->mapToGlobal(at));
    });
}

void COlvekKestroProToolDlg::AddPictureEntries(QMenu& menu, QWidget* source,
                                               const wchar_t* suffix) {
    // grab() runs before SavePicture opens the file dialog, so the picture shows the moment of the
    // choice, however long the user takes over the name.
    menu.addAction(LoadString(IDS_CHART_SAVE_PNG), this,
                   [this, source, suffix] { SavePicture(source->grab().toImage(), suffix); });
    menu.addAction(LoadString(IDS_CHART_COPY), this, [source] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setImage(source->grab().toImage());
        }
    });
}

void COlvekKestroProToolDlg::OpenChartMenu(std::unique_ptr<QMenu> menu, const QPoint& global) {
    // popup() returns at once, so the menu must outlive this call: the member keeps it until the
    // next menu replaces and deletes it.
    ChartMenu = std::move(menu);
    ChartMenu->popup(global);
}

void COlvekKestroProToolDlg::SavePicture(const QImage& image, const wchar_t* suffix) {
    const std::optional<std::filesystem::path> path =
        AskExportPath(suffix, L".png", IDS_PNG_FILTER);
    if (path && !SaveImageFile(image, *path)) {
        ShowExportFailure(*path);
    }
}

void COlvekKestroProToolDlg::SaveValues(const std::string& csv, const wchar_t* suffix) {
    const std::optional<std::filesystem::path> path =
        AskExportPath(suffix, L".csv", IDS_CSV_FILTER);
    if (path && !SaveTextFile(csv, *path)) {
        ShowExportFailure(*path);
    }
}

std::optional<std::filesystem::path> COlvekKestroProToolDlg::AskExportPath(const wchar_t* suffix,
                                                                           const wchar_t* extension,
                                                                           int filterId) {
    // The folder may not exist before the first recording.
    std::error_code ec;
    // With the error_code overload a failure does not throw; the dialog still opens and the user
    // can choose another folder.
    std::filesystem::create_directories(SaveDataPath, ec);
    const std::filesystem::path initial = DatedExportPath(SaveDataPath, suffix, extension);
    const std::optional<QString> chosen = Prompts->GetSaveFileName(
        this, PathToQString(initial), WindowsFilterToQt(LoadString(filterId)));
    // No answer and an empty name both count as a cancel.
    if (!chosen || chosen->isEmpty()) {
        return std::nullopt;
    }
    return PathFromQString(*chosen);
}

void COlvekKestroProToolDlg::ShowExportFailure(const std::filesystem::path& path) {
    // errno is taken first, before the calls that build the message can change it. A failure that
    // left it at 0 is reported as a general I/O error.
    const int error = errno != 0 ? errno : EIO;
    ShowMessage(IDS_EXPORT_FAILED, IDS_ERROR, MESSAGE_ICON_ERROR, true,
                QStringLiteral("%1\n%2").arg(PathToQString(path), SystemErrorWords(error)));
}
