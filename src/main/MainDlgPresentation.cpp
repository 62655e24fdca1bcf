// SPDX-License-Identifier: MIT
// What a report shows: the target text, the lamp, the charts and the current target sensibility.

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>

#include "controls/ASkinButton.h"
#include "controls/ColorStatic.h"
#include "main/ChartReadout.h"
#include "main/OlvekKestroProToolDlg.h"
#include "main/PathText.h"
#include "main/SystemErrorText.h"
#include "platform/common/DbgOutput.h"
#include "wave/WaveWnd.h"

void COlvekKestroProToolDlg::SetUpChart(CWaveWnd* chart, const std::vector<int16_t>& threshold,
                                        const std::vector<int16_t>& learned, int titleId,
                                        int axisFont) {
    const double s = DialogScale;
    chart->SetBkColor(0x2A323C);
    // A third, thin curve: the highest energies of the last learned empty room, so the margin to
    // every threshold shows.
    chart->SetWaveCount(3);
    chart->ShowWave(0, true);
    chart->ShowWave(1, true);
    chart->ShowWave(kLearnedWave, !learned.empty());
    chart->SetWaveColor(0, 0x0000FF);
    chart->SetWaveColor(1, 0x00FF00);
    chart->SetWaveColor(kLearnedWave, kLearnedWaveColor);
    chart->SetWaveLineWidth(kLearnedWave, std::max(1, static_cast<int>(1.5 * s)));
    chart->SetPlotBkColor(0);
    chart->SetLineWidth(static_cast<int>(5 * s));
    chart->SetYRange(0, 100);
    chart->SetSampleCount(Params.GateCount);
    chart->ClearData();
    chart->update();
    chart->SetTitle(LoadString(titleId), static_cast<int>(15 * s), 0xFFFFFFFF);
    chart->ShowAxis(CWaveWnd::Left, true, static_cast<int>(50 * s));
    chart->ShowAxis(CWaveWnd::Bottom, true, static_cast<int>(24 * s));
    chart->SetXAxisFont(static_cast<int>(axisFont * s));
    chart->SetYAxisFont(static_cast<int>(axisFont * s));
    chart->SetAxisLabelCount(CWaveWnd::Top, 7);
    chart->SetAxisLabelCount(CWaveWnd::Bottom, 7);
    chart->SetXRange(0, Params.GateCount - 1);
    // Gate numbers: a label at gate 2.67 names no gate.
    chart->SetAxisWholeNumbers(CWaveWnd::Top, true);
    chart->SetAxisWholeNumbers(CWaveWnd::Bottom, true);
    chart->SetReadoutFormatter(GateReadoutText);
    chart->SetAxisLabelCount(CWaveWnd::Left, 5);
    chart->SetAxisLabelCount(CWaveWnd::Right, 5);
    chart->Initialize();
    chart->RebuildBuffers();
    if (chart->GetWaveCount() > 1) {
        chart->AddWaveData(1, threshold.data(),
                           std::min<int>(Params.GateCount, static_cast<int>(threshold.size())));
    }
    if (!learned.empty()) {
        AddLearnedWave(chart, learned, Params.GateCount);
    }
}

void COlvekKestroProToolDlg::AddLearnedWave(CWaveWnd* chart, const std::vector<int16_t>& learned,
                                            int count) {
    // Gates the learning never saw show 0, like thresholds beyond the sensitivity array.
    std::vector<int16_t> samples(static_cast<size_t>(std::max(count, 0)), 0);
    std::copy_n(learned.begin(), std::min(learned.size(), samples.size()), samples.begin());
    chart->AddWaveData(kLearnedWave, samples.data(), static_cast<int>(samples.size()));
}

void COlvekKestroProToolDlg::SetUpCharts() {
    PublishThresholds();
    SetUpChart(ChartMoving, MovingThreshold, LearnedMoving, IDS_MOVING_TARGET, 8);
    SetUpChart(ChartMotionless, MotionlessThreshold, LearnedMotionless, IDS_MOTIONLESS_TARGET, 9);
}

// GUI thread: the newest engineering report's energies, taken from the session's model.
void COlvekKestroProToolDlg::ShowGateEnergies(const GateEnergies& energies) {
    const std::tuple<CWaveWnd*, const std::vector<uint16_t>*, const std::vector<int16_t>*,
                     const std::vector<int16_t>*>
        charts[] = {
            {ChartMoving, &energies.Moving, &MovingThreshold, &LearnedMoving},
            {ChartMotionless, &energies.Motionless, &MotionlessThreshold, &LearnedMotionless}};
    for (const auto& [chart, values, threshold, learned] : charts) {
        const int count = static_cast<int>(values->size());
        if (count <= 0) {
            continue;
        }
        if (count != chart->GetSampleCount()) {
            chart->SetSampleCount(count);
            chart->SetAxisLabelCount(CWaveWnd::Top, std::max(count, 1));
            chart->SetAxisLabelCount(CWaveWnd::Bottom, std::max(count, 1));
            chart->update();
            chart->SetXRange(0, count - 1);
            if (chart->GetWaveCount() > 1) {
                // Gates beyond the sensitivity array show a threshold of 0.
                EnergyScratch.assign(static_cast<size_t>(count), 0);
                std::copy_n(threshold->begin(), std::min(threshold->size(), EnergyScratch.size()),
                            EnergyScratch.begin());
                chart->AddWaveData(1, EnergyScratch.data(), count);
            }
            if (!learned->empty()) {
                AddLearnedWave(chart, *learned, count);
            }
        }
        if (chart->GetWaveCount() >= 1) {
            EnergyScratch.resize(static_cast<size_t>(count));
            std::transform(values->begin(), values->end(), EnergyScratch.begin(),
                           [](uint16_t v) { return static_cast<int16_t>(v); });
            chart->AddWaveData(0, EnergyScratch.data(), count);
        }
    }
}

void COlvekKestroProToolDlg::SetLamp(bool on) {
    IndicatorLight->SetNeutral(false);
    IndicatorLight->SetCheck(on);
}

void COlvekKestroProToolDlg::SetLampNoData() {
    // Green would claim a report said nobody is there.
    IndicatorLight->SetCheck(false);
    IndicatorLight->SetNeutral(true);
}

void COlvekKestroProToolDlg::RefreshTargetInfo() {
    const TargetDisplay display = Control.Display();
    if (display.What == TargetDisplay::Kind::LinkLost) {
        ShowLinkState(display);
        return;
    }
    static constexpr int kLabels[] = {IDS_STATE_NONE, IDS_STATE_MOVING, IDS_STATE_MOTIONLESS,
                                      IDS_STATE_BOTH};
    const std::string firmwareText = Control.Firmware();
    const QString firmware = firmwareText.empty() ? LoadString(IDS_FIRMWARE_UNKNOWN)
                                                  : QString::fromStdString(firmwareText);
    if (display.What == TargetDisplay::Kind::NoReport) {
        // Not connected, not streaming, stopped or ended: no report describes the room now.
        SetLampNoData();
        const QString text = LoadString(IDS_TARGET_NO_REPORT).arg(firmware);
        if (TargetInfo->text() != text) {
            TargetInfo->setText(text);
            emit TargetInfoChanged();
        }
        return;
    }
    const TargetView& view = display.View;
    QString text;
    if (view.HasText) {
        // Arguments by position, so a translation can neither reorder nor mistype a conversion.
        text = LoadString(IDS_TARGET_INFO_FORMAT)
                   .arg(firmware, LoadString(kLabels[view.State]),
                        QString::fromStdString(view.MovingDistance),
                        QString::number(view.MovingEnergy),
                        QString::fromStdString(view.MotionlessDistance),
                        QString::number(view.MotionlessEnergy));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    if (view.Lamp != eLAMP_CHANGE::KEEP) {
        SetLamp(view.Lamp == eLAMP_CHANGE::ON);
    }
    if (TargetInfo->text() != text) {
        TargetInfo->setText(text);
        emit TargetInfoChanged();
    }
}

// While the module is away the text says so instead of showing its last report.
QString COlvekKestroProToolDlg::LossWords(const RadarLinkLoss& loss) const {
    int id = IDS_LOSS_CLOSED;
    switch (loss.What) {
        case RadarLinkLoss::Kind::HangUp:
            id = IDS_LOSS_HANG_UP;
            break;
        case RadarLinkLoss::Kind::ReadFailed:
            id = IDS_LOSS_READ_FAILED;
            break;
        case RadarLinkLoss::Kind::WriteFailed:
            id = IDS_LOSS_WRITE_FAILED;
            break;
        case RadarLinkLoss::Kind::NoData:
            id = IDS_LOSS_NO_DATA;
            break;
        case RadarLinkLoss::Kind::None:
        case RadarLinkLoss::Kind::Closed:
            break;
    }
    // The system's number, not its English words: the rest of the text is in the window's
    // language.
    return loss.SystemError != 0 ? LoadString(IDS_LOSS_SYSTEM_ERROR)
                                       .arg(LoadString(id), QString::number(loss.SystemError))
                                 : LoadString(id);
}

// The box draws all its lines in one font, made smaller when a line is too wide: a long stable
// port name would make every line unreadable. The name is cut at its start instead, where such
// names agree (the folder and the maker), keeping the serial number and interface that tell two
// adapters apart.
QString COlvekKestroProToolDlg::WaitingLine(const QString& port) const {
    const QString line = LoadString(IDS_WAITING_FOR_MODULE).arg(port);
    const QFontMetrics metrics(TargetInfo->font());
    const int room = TargetInfo->EffectiveTextRect().width();
    if (metrics.horizontalAdvance(line) <= room) {
        return line;
    }
    const int rest = metrics.horizontalAdvance(LoadString(IDS_WAITING_FOR_MODULE).arg(QString()));
    return LoadString(IDS_WAITING_FOR_MODULE)
        .arg(metrics.elidedText(port, Qt::ElideLeft, std::max(room - rest, 0)));
}

void COlvekKestroProToolDlg::ShowLinkState(const TargetDisplay& display) {
    const QString port = QString::fromStdString(Control.Port());
    // What happened, why and what comes next, a line each: the box has room for three short
    // lines, and one long line would shrink the font of all of them.
    QString why = LossWords(display.Loss);
    if (!why.isEmpty()) {
        why[0] = why[0].toUpper();
    }
    QString text = LoadString(IDS_LINK_LOST_HEADING) + QLatin1Char('\n') + why;
    if (display.WaitingForPort) {
        text += QLatin1Char('\n') + WaitingLine(port);
    } else if (display.PortWillNotReturn) {
        text += QLatin1Char('\n') + LoadString(IDS_PORT_WILL_NOT_RETURN);
    }
    SetLampNoData();
    if (TargetInfo->text() != text) {
        TargetInfo->setText(text);
        emit TargetInfoChanged();
    }
}

void COlvekKestroProToolDlg::OnSessionEventsMessage() {
    Control.TakeEvents([this](const SessionEvent& e) {
        switch (e.What) {
            case SessionEvent::Kind::Report:
                OnReportSnapshot();
                break;
            case SessionEvent::Kind::ReportsCoalesced:
                // One line a second at most: the window shows the newest report of a burst.
                DbgOutputA(2, "Window: %llu reports merged into newer ones\r\n",
                           static_cast<unsigned long long>(e.Count));
                break;
            case SessionEvent::Kind::LinkLost:
                OnLinkLost();
                break;
            case SessionEvent::Kind::LinkBack:
                OnLinkBack();
                break;
            case SessionEvent::Kind::RecordWriteFailed:
                OnRecordWriteFailed(e);
                break;
            case SessionEvent::Kind::ReplayEnded:
                OnReplayEndMessage();
                break;
            case SessionEvent::Kind::NoData:
                RefreshTargetInfo();
                break;
            case SessionEvent::Kind::DataBack:
                break;
        }
    });
    if (Control.IsRunning() && !Control.IsLinkDown() &&
        Session->Gates().ReadIfNewer(GatesSeen, GateScratch)) {
        ShowGateEnergies(GateScratch);
    }
}

void COlvekKestroProToolDlg::OnReportSnapshot() {
    RefreshTargetInfo();
    if (Control.IsSensibilityReady()) {
        SetEditInt(IDC_EDIT_CURRENT_MOVING, Control.MovingSensibility());
        SetEditInt(IDC_EDIT_CURRENT_MOTIONLESS, Control.MotionlessSensibility());
    }
}

void COlvekKestroProToolDlg::OnLinkLost() {
    // The charts stop and show no energy of a module that is not there.
    SetUpCharts();
    RefreshTargetInfo();
    UpdateControls();
}

void COlvekKestroProToolDlg::OnLinkBack() {
    RefreshTargetInfo();
    UpdateControls();
}

void COlvekKestroProToolDlg::OnRecordWriteFailed(const SessionEvent& e) {
    // The session has closed the file with what was written; the acquisition goes on, no longer
    // recording, and Save Data says so.
    SetSaveData(false);
    ShowMessage(
        IDS_RECORD_STOPPED, IDS_ERROR, MESSAGE_ICON_ERROR, true,
        QStringLiteral("%1\n%2").arg(PathToQString(e.Path), SystemErrorWords(e.SystemError)));
}
