// What a report shows: the target text, the lamp, the charts and the current target sensibility.

#include <algorithm>

#include <QLabel>

#include "ASkinButton.h"
#include "ColorStatic.h"
#include "OlvekKestroProToolDlg.h"
#include "WaveWnd.h"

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
    std::lock_guard<std::mutex> lock(ThresholdLock);
    SetUpChart(ChartMoving, MovingThreshold, LearnedMoving, IDS_MOVING_TARGET, 8);
    SetUpChart(ChartMotionless, MotionlessThreshold, LearnedMotionless, IDS_MOTIONLESS_TARGET, 9);
}

void COlvekKestroProToolDlg::OnGateEnergies(const GateEnergies& energies) {
    // Reader thread: only the charts' thread-safe calls are used here.
    FeedLearner(energies);
    std::lock_guard<std::mutex> lock(ThresholdLock);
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
            chart->RequestRepaint();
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
    IndicatorLight->SetCheck(on);
}

void COlvekKestroProToolDlg::RefreshTargetInfo() {
    const int state = Report.State.load();
    int labelId = IDS_STATE_NONE;
    double movingDistance = 0.0;
    int movingEnergy = 0;
    double motionlessDistance = 0.0;
    int motionlessEnergy = 0;
    bool lamp = false;
    switch (state) {
        case TARGET_STATE_NONE:
            break;
        case TARGET_STATE_MOVING:
            labelId = IDS_STATE_MOVING;
            movingDistance = Report.MovingDistance.load() / 100.0;
            movingEnergy = Report.MovingEnergy.load();
            lamp = true;
            break;
        case TARGET_STATE_MOTIONLESS:
            labelId = IDS_STATE_MOTIONLESS;
            motionlessDistance = Report.MotionlessDistance.load() / 100.0;
            motionlessEnergy = Report.MotionlessEnergy.load();
            lamp = true;
            break;
        case TARGET_STATE_BOTH:
            labelId = IDS_STATE_BOTH;
            movingDistance = Report.MovingDistance.load() / 100.0;
            movingEnergy = Report.MovingEnergy.load();
            motionlessDistance = Report.MotionlessDistance.load() / 100.0;
            motionlessEnergy = Report.MotionlessEnergy.load();
            lamp = true;
            break;
        default:
            labelId = 0;
            break;
    }
    QString text;
    if (labelId != 0) {
        // Arguments by position, so a translation can neither reorder nor mistype a conversion;
        // QString::number formats in the C locale whatever the process locale is.
        text = LoadString(IDS_TARGET_INFO_FORMAT)
                   .arg(QString::fromUtf8(FirmwareText.GetString()), LoadString(labelId),
                        QString::number(movingDistance, 'f', 2), QString::number(movingEnergy),
                        QString::number(motionlessDistance, 'f', 2),
                        QString::number(motionlessEnergy));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        SetLamp(lamp);
    }
    if (TargetInfo->text() != text) {
        TargetInfo->setText(text);
        emit TargetInfoChanged();
    }
}

void COlvekKestroProToolDlg::OnTargetReportMessage() {
    RefreshTargetInfo();
    ++ReportCounter;
    std::move(MovingEnergyHistory.begin() + 1, MovingEnergyHistory.end(),
              MovingEnergyHistory.begin());
    std::move(MotionlessEnergyHistory.begin() + 1, MotionlessEnergyHistory.end(),
              MotionlessEnergyHistory.begin());
    MovingEnergyHistory.back() = static_cast<uint16_t>(Report.MovingEnergy.load());
    MotionlessEnergyHistory.back() = static_cast<uint16_t>(Report.MotionlessEnergy.load());
    if (ReportCounter >= kSensibilityHistoryLength) {
        const uint16_t moving =
            *std::max_element(MovingEnergyHistory.begin(), MovingEnergyHistory.end());
        const uint16_t motionless =
            *std::max_element(MotionlessEnergyHistory.begin(), MotionlessEnergyHistory.end());
        SetEditInt(IDC_EDIT_CURRENT_MOVING, moving);
        SetEditInt(IDC_EDIT_CURRENT_MOTIONLESS, motionless);
        SensibilityReady = 1;
    }
}
