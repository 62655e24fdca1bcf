// SPDX-License-Identifier: MIT
// The parameter group: Read, Config, Reset, and Apply of the current target sensibility.

#include <algorithm>
#include <vector>

#include <QApplication>

#include "main/OlvekKestroProToolDlg.h"
#include "wave/WaveWnd.h"

namespace {
// Busy cursor for a blocking command sequence.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
}  // namespace

void COlvekKestroProToolDlg::OnRead() {
    uint16_t status = 0;
    {
        CWaitCursor wait;
        status = Device != nullptr ? ReadRadarParameters(*Device, Params)
                                   : static_cast<uint16_t>(RADAR_ERR_NOT_OPEN);
    }
    if (status != 0) {
        ShowMessage(IDS_READ_FAILED, IDS_ERROR, MESSAGE_ICON_ERROR, true);
        return;
    }
    UpdateThresholdCurves(true);
    WriteScalarFields(GetScalarFields(Params));
    SetEditLimits();
    ShowMessage(IDS_READ_SUCCEED, IDS_NOTE, MESSAGE_ICON_INFORMATION, false);
}

void COlvekKestroProToolDlg::ConfigRoutine() {
    bool ok = false;
    {
        CWaitCursor wait;
        ok = Device != nullptr && WriteRadarParameters(*Device, ReadScalarFields(), Params);
    }
    if (ok) {
        UpdateThresholdCurves(false);
        ShowMessage(IDS_WRITE_SUCCEED, IDS_NOTE, MESSAGE_ICON_INFORMATION, false);
    } else {
        ShowMessage(IDS_WRITE_FAILED, IDS_ERROR, MESSAGE_ICON_ERROR, true);
    }
}

void COlvekKestroProToolDlg::OnConfig() {
    ConfigRoutine();
}

void COlvekKestroProToolDlg::OnReset() {
    WriteScalarFields(ResetRadarParameters(Params));
    PublishThresholds();
    ConfigRoutine();
}

void COlvekKestroProToolDlg::OnSensitivities() {
    ShowSensitivities();
}

void COlvekKestroProToolDlg::ShowSensitivities() {
    // Refilled every time: edits left in the list by a Cancel are dropped.
    SensitivityDlg.SetListRedraw(false);
    SensitivityDlg.DeleteAllItems();
    for (int gate = 0; gate < Params.GateCount; ++gate) {
        const auto i = static_cast<size_t>(gate);
        SensitivityDlg.AddGateRow(gate, Params.MovingSensitivity[i],
                                  Params.MotionlessSensitivity[i], gate < 2);
    }
    SensitivityDlg.SetListRedraw(true);
    SensitivityDlg.show();
    SensitivityDlg.raise();
    SensitivityDlg.activateWindow();
}

void COlvekKestroProToolDlg::GetDefaultSensitivity(int gate, int& moving, int& motionless) const {
    if (gate >= 0 && gate < Params.GateCount && gate < RadarMaxGateCount) {
        moving = DefaultMovingSensitivity[static_cast<size_t>(gate)];
        motionless = DefaultMotionlessSensitivity[static_cast<size_t>(gate)];
    }
}

namespace {
// A cell's text read the ordinary way: leading blanks, a sign, digits up to the first other
// character; 0 without digits. The module takes one byte per value, so only the low 8 bits stay.
uint16_t CellToSensitivity(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10u + static_cast<uint32_t>(*p - '0');  // wraps; only the low bits count
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<uint16_t>(value & 0xFFu);
}
}  // namespace

void COlvekKestroProToolDlg::OnSensitivityConfirmed(intptr_t /*context*/) {
    OnSensitivityConfirmed(SensitivityDlg.GetRows());
}

void COlvekKestroProToolDlg::OnSensitivityConfirmed(
    const std::vector<std::pair<QString, QString>>& rows) {
    const size_t n = std::min(rows.size(), static_cast<size_t>(Params.GateCount));
    for (size_t i = 0; i < n; ++i) {
        Params.MovingSensitivity[i] = CellToSensitivity(rows[i].first);
        Params.MotionlessSensitivity[i] = CellToSensitivity(rows[i].second);
    }
    UpdateThresholdCurves(false);
    // The dialog's buttons are usable during a live acquisition, but commands must never run
    // beside the reader's reads: rather than refusing, the reader pauses for the write and goes
    // on afterwards, as in the stress cycle. A replay reads a file, so it is left running.
    // (The pause does nothing when no reader runs.)
    if (Running != 0 && ReplayMode == 0 && Session) {
        auto pause = Session->PauseForCommand();
        ConfigRoutine();
    } else {
        ConfigRoutine();
    }
}

void COlvekKestroProToolDlg::OnApply() {
    if (SensibilityReady == 0) {
        return;
    }
    const auto moving = static_cast<uint16_t>(EditInt(IDC_EDIT_CURRENT_MOVING));
    const auto motionless = static_cast<uint16_t>(EditInt(IDC_EDIT_CURRENT_MOTIONLESS));
    std::fill(Params.MovingSensitivity.begin(), Params.MovingSensitivity.end(), moving);
    std::fill(Params.MotionlessSensitivity.begin(), Params.MotionlessSensitivity.end(), motionless);
    UpdateThresholdCurves(false);
}

void COlvekKestroProToolDlg::PublishThresholds() {
    const size_t n = static_cast<size_t>(Params.GateCount);
    std::lock_guard<std::mutex> lock(ThresholdLock);
    MovingThreshold.assign(n, 0);
    MotionlessThreshold.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (i < Params.MovingSensitivity.size()) {
            MovingThreshold[i] = static_cast<int16_t>(Params.MovingSensitivity[i]);
        }
        if (i < Params.MotionlessSensitivity.size()) {
            MotionlessThreshold[i] = static_cast<int16_t>(Params.MotionlessSensitivity[i]);
        }
    }
}

void COlvekKestroProToolDlg::UpdateThresholdCurves(bool resizeToGateCount) {
    PublishThresholds();
    const int n = Params.GateCount;
    std::lock_guard<std::mutex> lock(ThresholdLock);
    const std::pair<CWaveWnd*, const std::vector<int16_t>*> charts[] = {
        {ChartMoving, &MovingThreshold}, {ChartMotionless, &MotionlessThreshold}};
    for (const auto& [chart, threshold] : charts) {
        if (resizeToGateCount && chart->GetSampleCount() != n) {
            chart->SetSampleCount(n);
            chart->SetAxisLabelCount(CWaveWnd::Top, n);
            chart->SetAxisLabelCount(CWaveWnd::Bottom, n);
            chart->RequestRepaint();
            chart->SetXRange(0, n - 1);
        }
        if (chart->GetWaveCount() > 1) {
            // A chart shows the gates the last report named, not always GateCount: it gets the
            // thresholds of exactly those gates (0 beyond the array), so its frame stays aligned.
            const auto shown = static_cast<size_t>(chart->GetSampleCount());
            std::vector<int16_t> values(shown, 0);
            std::copy_n(threshold->begin(), std::min(shown, threshold->size()), values.begin());
            chart->AddWaveData(1, values.data(), static_cast<int>(shown));
        }
    }
}
