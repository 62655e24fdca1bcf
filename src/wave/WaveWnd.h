// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "wave/Coordinate.h"
#include "wave/WaveBuffer.h"

class QLabel;

// The chart window: up to 256 curves, each one frame of 16-bit samples spread across the plot,
// over a plot area with value labels on up to four sides and a title.
//
// Drawing is layered: a static layer (backgrounds, labels, title) cached in an image and rebuilt
// only when marked dirty, and a front image that holds it plus the curves. A paint restores the
// front from the static layer only where the last curves were, draws the new ones, and copies the
// part of the front the paint asks for to the screen; new data asks only for the curve area.
//
// A widget: every call belongs to the GUI thread.
class CWaveWnd : public QWidget {
    Q_OBJECT

public:
    enum eWAVE_AXIS { Left = 0, Right = 1, Top = 2, Bottom = 3 };
    static constexpr int kMaxWaves = 256;
    static constexpr int kMaxDataPaintsPerSecond = 60;

    explicit CWaveWnd(QWidget* parent = nullptr);
    ~CWaveWnd() override;

    // The band around the plot, as a 32-bit pixel value 0x00RRGGBB (the plot's own colour and the
    // curves' are GDI colours 0x00BBGGRR).
    void SetBkColor(uint32_t pixel);
    void SetWaveCount(int count);  // held within 1 ... 256
    void ShowWave(int wave, bool visible);
    void SetWaveColor(int wave, uint32_t color);
    void SetPlotBkColor(uint32_t color);
    void SetLineWidth(int width);  // pixels, at least 1
    // A wave's own line width in pixels; 0 draws it with the chart's.
    void SetWaveLineWidth(int wave, int width);
    void SetYRange(double min, double max);  // ignored unless min < max, both finite
    void ShowAxis(eWAVE_AXIS axis, bool shown, int size);
    void SetAxisLabelCount(eWAVE_AXIS axis, int count);
    // Labels on whole values only (gate numbers), as many as fit; the label count is then unused.
    void SetAxisWholeNumbers(eWAVE_AXIS axis, bool whole);
    void SetXAxisFont(int pointSize);
    void SetYAxisFont(int pointSize);
    void SetXRange(double min, double max);  // ignored unless both are finite
    // Title item 0, centred at the top of the plot; emSize in points, colour 0xAARRGGBB.
    void SetTitle(const QString& text, int emSize, uint32_t argb);
    // N = max(n, 1) for every wave buffer; no repaint of its own.
    void SetSampleCount(int n);
    void ClearData();
    // First set-up once the window has its size: buffers and the cursor read-out.
    void Initialize();
    // New front and static images for the current size; a 0 x 0 window has none.
    void RebuildBuffers();
    // Whether a wave takes part in the cursor read-out (all do from construction).
    void SetWaveReadout(int wave, bool enabled);
    // The read-out's text for the sample under the cursor, given the value of every wave there
    // (NaN for a wave that is hidden or has no data). Without one, the nearest wave is named
    // with its own pattern.
    using ReadoutFormatter = std::function<QString(int index, const std::vector<double>& values)>;
    void SetReadoutFormatter(ReadoutFormatter formatter);

    // Appends samples to a wave's buffer and asks for a repaint unless one is already pending.
    // A wave at or above the wave count is ignored.
    void AddWaveData(int wave, const int16_t* samples, int count);
    // Coalesced: at most one repaint request is queued however often this is called.
    void RequestRepaint();

    int GetSampleCount() const { return sampleCount; }
    int GetWaveCount() const { return waveCount; }

    // The paint work without the copy to the screen: the static layer when dirty, then the
    // curves over a copy of it. A null image for a window without buffers.
    const QImage& RenderFrame();

    RECT GetPlotRect() const { return plotRect; }
    const CCoordinate& GetAxis(eWAVE_AXIS axis) const;
    // Points of the last paint, window pixels; empty for a wave outside the wave count.
    std::vector<QPoint> GetWavePoints(int wave) const;
    // Points of the last paint whose samples lie above the range and carry a mark.
    std::vector<QPoint> GetOverRangePoints(int wave) const;
    // The frame a wave shows now empty for a wave outside the wave count.
    std::vector<int16_t> GetWaveSamples(int wave);
    bool IsStaticLayerDirty() const { return dirty; }
    QString GetReadoutText() const;
    bool IsReadoutShown() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct WaveRecord {
        int visible = 1;
        uint32_t color = 0;
        CWaveBuffer buffer;
        std::vector<QPoint> points;
        std::vector<QPoint> above;  // points of samples over the range, marked at the top edge
        int readout = 1;
        int lineWidth = 0;         // 0: the chart's
        QByteArray readoutFormat;  // printf pattern taking the sample index and the value
    };
    struct AxisRecord {
        int shown = 0;
        int size = 0;
        CCoordinate coordinate;
    };
    struct TitleItem {
        int id = 0;
        QString text;
        QFont font;
        uint32_t argb = 0xFF000000;
    };

    void MarkStatic();
    // Repaints now, or once the least time between two repaints for new data has passed.
    void ScheduleUpdate();
    void Layout();
    void RebuildStaticLayer();
    // The part of the window new data changes: bands of rows across the old and the new curves,
    // and whatever the screen has not been given yet.
    QRegion DataRegion();
    // Adds the rectangles a wave's segments may draw in (within bounds) to out.
    static void AddInk(const std::vector<QPoint>& points, int penWidth, const QRect& bounds,
                       std::vector<QRect>& out);
    // The over-range marks: a small triangle under the top edge at each point.
    static QRect MarkRect(const QPoint& p, int penWidth);
    static void DrawMarks(QImage& image, const std::vector<QPoint>& points, QRgb color,
                          int penWidth);
    // Bands of kInkBandRows rows, each as wide as the rectangles in it reach.
    QRegion Bands(const std::vector<QRect>& rects) const;
    static constexpr int kInkBandRows = 8;
    bool AnyReadout() const;
    void UpdateReadout();
    void HideReadout();

    int width = 0;
    int height = 0;
    uint32_t plotBkColor = 0;
    int lineWidth = 3;
    int waveCount = 1;
    std::unique_ptr<WaveRecord[]> waves;
    QImage frontImage;
    QImage backImage;
    // Where the front may differ from the static layer; meaningless while frontMatches is false.
    std::vector<QRect> ink;
    std::vector<QRect> oldInk;
    bool frontMatches = false;  // the front is the static layer except within ink
    QRegion unpainted;          // where the front and the screen may differ
    std::vector<QPoint> predictedPoints;
    std::vector<QPoint> predictedAbove;
    std::vector<QRect> predictedInk;
    uint32_t bkColor = 0;
    RECT plotRect{0, 0, 0, 0};
    bool dirty = false;
    int sampleCount = 64;
    double yMin = -32767.0;
    double yMax = 32767.0;
    AxisRecord axes[4];
    std::vector<TitleItem> titles;  // ascending id

    bool repaintPending = false;
    QElapsedTimer lastPaint;  // since the last paint event
    QTimer repaintTimer;      // a repaint held back to keep to the rate

    // Cursor read-out.
    int tipActive = 0;
    int lastMouseX = -1;
    int lastMouseY = -1;
    QLabel* tooltip = nullptr;  // owned through the widget tree
    ReadoutFormatter readoutFormatter;
};
