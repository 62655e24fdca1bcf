// SPDX-License-Identifier: MIT
// The History window over the session's presence history, and its place in the settings.

#include <algorithm>
#include <cstring>
#include <utility>

#include <QScreen>
#include <QStringList>

#include "analysis/RecordingAnalysis.h"
#include "analysis/ReportPicture.h"
#include "main/HistoryReport.h"
#include "main/OlvekKestroProToolDlg.h"
#include "main/PathText.h"
#include "platform/common/TimeUtil.h"
#include "settings/AppSettings.h"

namespace {
// Attributes of AppConfig the window keeps beside the others.
constexpr const char* kHistoryOpenAttribute = "HistoryOpen";
// StoreHistorySettings writes the four numbers in this order and LoadHistorySettings reads them by
// position, so both must change together.
constexpr const char* kHistoryPlacementAttribute = "HistoryWindow";  // "x,y,width,height"
}  // namespace

// Called by everything that needs the window, and does nothing once it exists. The menu comes last
// because it is attached to the window's chart.
void COlvekKestroProToolDlg::CreateHistoryWindow() {
    if (HistoryWnd) {
        return;
    }
    HistoryWnd = std::make_unique<CHistoryWnd>(Session->PresenceHistory(), this);
    HistoryWnd->setFont(font());
    // A function, not a value: KnownThresholds() then answers from the parameter state at the time
    // of the call, also after a later read.
    HistoryWnd->Chart()->SetThresholds([this] { return KnownThresholds(); });
    InstallHistoryMenu();
}

void COlvekKestroProToolDlg::OnHistory() {
    CreateHistoryWindow();
    // A place is chosen only for a hidden window without one; a window already open or restored
    // from the settings stays where it is.
    if (!HistoryWnd->isVisible() && !HistoryWnd->HasPlacement()) {
        // Beside the window, not over the charts it is read with.
        const QScreen* where = screen();
        if (where != nullptr) {
            const QRect r =
                CHistoryWnd::BesideOwner(frameGeometry(), HistoryWnd->size(),
                                         HistoryWnd->minimumSizeHint(), where->availableGeometry());
            HistoryWnd->resize(r.size());
            HistoryWnd->move(r.topLeft());
        }
    }
    HistoryWnd->show();
    HistoryWnd->raise();
    HistoryWnd->activateWindow();
}

void COlvekKestroProToolDlg::LoadHistorySettings() {
    const XMLNode config =
        Context.Settings != nullptr ? FindAppConfig(*Context.Settings) : XMLNode();
    if (config.IsNull()) {
        return;
    }
    const QStringList parts =
        QString::fromUtf8(config.GetAttribute(kHistoryPlacementAttribute)).split(QLatin1Char(','));
    // A missing attribute becomes an empty string and splits into one part, so it is skipped here
    // like any other wrong count. "40, 60, 800, 300" is accepted since each part is trimmed;
    // "40,60,wide,300" stops at the third part and leaves the placement alone.
    if (parts.size() == 4) {
        int v[4] = {};
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            v[i] = parts[i].trimmed().toInt(&ok);
        }
        if (ok) {
            CreateHistoryWindow();
            HistoryWnd->SetPlacement(QRect(v[0], v[1], v[2], v[3]));
        }
    }
    // After the placement, because OnHistory picks a place of its own when the window has none.
    if (QString::fromUtf8(config.GetAttribute(kHistoryOpenAttribute)).trimmed() ==
        QLatin1String("1")) {
        OnHistory();
    }
}

// Changes only the settings in memory; true tells the caller that there is something new to save.
// If the window was never created, the stored values stay as they were.
bool COlvekKestroProToolDlg::StoreHistorySettings() {
    XMLNode config = Context.Settings != nullptr ? FindAppConfig(*Context.Settings) : XMLNode();
    if (config.IsNull() || !HistoryWnd) {
        return false;
    }
    const QRect r = HistoryWnd->Placement();
    // Kept in a named variable because the loop below uses a pointer into its bytes.
    const QByteArray placement =
        QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toUtf8();
    const char* open = HistoryWnd->isVisible() ? "1" : "0";
    bool changed = false;
    for (const auto& [name, value] :
         {std::pair{kHistoryOpenAttribute, open},
          std::pair{kHistoryPlacementAttribute, placement.constData()}}) {
        const char* now = config.GetAttribute(name);
        if (now == nullptr || std::strcmp(now, value) != 0) {
            config.SetAttribute(name, value);
            changed = true;
        }
    }
    return changed;
}

std::optional<TriggerThresholds> COlvekKestroProToolDlg::KnownThresholds() const {
    // Only thresholds the module gave explain what it reported.
    if (!ParamState.IsRead()) {
        return std::nullopt;
    }
    return ThresholdsFromParameters(Params);
}

void COlvekKestroProToolDlg::SaveHistoryReport() {
    const std::optional<std::filesystem::path> path =
        AskExportPath(L"_report", L".html", IDS_REPORT_FILTER);
    if (!path) {
        return;
    }
    // Taken after the dialog closes, so the report runs up to the moment the path was confirmed.
    // The tick and epoch times are passed together for that one moment.
    const int64_t now = static_cast<int64_t>(MS_GetTime());
    ReportData report =
        HistoryReportData(PresenceHistory().Snapshot(now), KnownThresholds(), now, EpochMsNow());
    report.Source = LoadString(IDS_HISTORY).toStdString();
    ReportLabels labels;
    labels.Moving = LoadString(IDS_STATE_MOVING);
    labels.Motionless = LoadString(IDS_STATE_MOTIONLESS);
    labels.Presence = LoadString(IDS_HISTORY_PRESENCE_WORD);
    labels.Threshold = LoadString(IDS_REPORT_THRESHOLD);
    labels.NoThresholds = LoadString(IDS_REPORT_NO_THRESHOLDS);
    labels.Report = LoadString(IDS_REPORT_REPORTS);
    labels.Triggers = LoadString(IDS_REPORT_TRIGGERS);
    std::string error;
    // Cleared so that ShowExportFailure cannot name an error left by an earlier call; if
    // WriteReport sets none, the message falls back to EIO.
    errno = 0;
    if (!WriteReport(report, *path, error, labels)) {
        ShowExportFailure(*path);
    }
}
