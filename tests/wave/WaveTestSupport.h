// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <ostream>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QString>

#include "wave/WaveWnd.h"

// The two-wave set-up the main window gives each chart: energy in red, threshold in green,
// values 0..100, left and bottom axes, gate numbers along the bottom. In a 400 x 150 window the
// plot is (50, 0, 400, 126).
inline void SetUpChart(CWaveWnd& chart, int gates, const std::vector<int16_t>& thresholds) {
    chart.SetBkColor(0x2A323C);
    chart.SetWaveCount(2);
    chart.ShowWave(0, true);
    chart.ShowWave(1, true);
    chart.SetWaveColor(0, 0x0000FF);
    chart.SetWaveColor(1, 0x00FF00);
    chart.SetPlotBkColor(0);
    chart.SetLineWidth(5);
    chart.SetYRange(0, 100);
    chart.SetSampleCount(gates);
    chart.ClearData();
    chart.SetTitle(QStringLiteral("Moving Target"), 15, 0xFFFFFFFF);
    chart.ShowAxis(CWaveWnd::Left, true, 50);
    chart.ShowAxis(CWaveWnd::Bottom, true, 24);
    chart.SetXAxisFont(8);
    chart.SetYAxisFont(8);
    chart.SetAxisLabelCount(CWaveWnd::Top, 7);
    chart.SetAxisLabelCount(CWaveWnd::Bottom, 7);
    chart.SetXRange(0, gates - 1);
    chart.SetAxisLabelCount(CWaveWnd::Left, 5);
    chart.SetAxisLabelCount(CWaveWnd::Right, 5);
    chart.Initialize();
    chart.RebuildBuffers();
    chart.AddWaveData(1, thresholds.data(), static_cast<int>(thresholds.size()));
}

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// Counts the events of some types a widget receives.
class EventCounter : public QObject {
public:
    explicit EventCounter(QObject* target) { target->installEventFilter(this); }
    std::atomic<int> paints{0};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

inline bool IsRed(QRgb c) {
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}
inline bool IsGreen(QRgb c) {
    return qGreen(c) > 180 && qRed(c) < 90 && qBlue(c) < 90;
}
inline bool IsLight(QRgb c) {
    return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) > 150;
}

// Whether some pixel inside r is light (text drawn in white).
inline bool HasLightPixel(const QImage& image, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (IsLight(image.pixel(x, y))) {
                return true;
            }
        }
    }
    return false;
}
