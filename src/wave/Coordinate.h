// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>
#include <Qt>

#include "wave/WaveBuffer.h"  // RECT

class QFontMetrics;
class QPainter;

// One axis of a chart: a band beside the plot on which evenly spaced value labels are written.
// No ticks or lines, only texts. The chart owns four of them and writes their bands in its layout.
class CCoordinate {
public:
    CCoordinate();
    virtual ~CCoordinate() = default;

    // Writes every label into its cell. The caller has set the painter's font and pen to `font`
    // and `textColor`; texts are one line each, cut with an ellipsis when their cell is too
    // narrow, and clipped to the cell.
    void DrawLabels(QPainter& painter) const;

    struct Label {
        double value = 0.0;
        QString text;
        RECT cell{0, 0, 0, 0};
        Qt::Alignment alignment;
    };
    // The labels DrawLabels writes, measured with the metrics of the label font. With
    // wholeNumbers set, whole values only, at their place on the axis, spaced by the smallest of
    // 1, 2, 5, 10, 20, 50 ... that keeps the widest apart, each inside the band; otherwise
    // labelCount evenly spread labels in their cells.
    std::vector<Label> Labels(const QFontMetrics& metrics) const;

    // Text of label i (0 = left end, or top end for a vertical axis).
    QString GetLabelText(int i) const;
    // Cell of label i in window pixels and the alignment of its text there.
    RECT GetLabelCell(int i) const;
    Qt::Alignment GetLabelAlignment(int i) const;

    // The label font: "黑体" of the given point size, with sans-serif substitutes where it is
    // missing. Sizes below 1 point are taken as 1.
    static QFont MakePointFont(double pointSize);

    int vertical = 0;   // 1: left or right axis, labels stacked top to bottom
    int afterPlot = 1;  // 1: band below or right of the plot; labels hug the edge next to it
    int labelCount = 5;
    double min = -32768.0;
    double max = 32768.0;
    RECT rect{0, 0, 0, 0};
    QFont font;
    uint32_t textColor = 0;  // GDI colour 0x00BBGGRR
    int decimals = -1;       // negative: chosen from the label step
    int wholeNumbers = 0;    // 1: labels on whole values only (gate numbers), labelCount unused

private:
    double Step() const;
    double Spacing() const;
    std::vector<Label> WholeLabels(const QFontMetrics& metrics) const;
};

// GDI colour 0x00BBGGRR to an opaque Qt colour, and back.
QColor ColorFromColorRef(uint32_t colorRef);
uint32_t ColorRefFromColor(const QColor& color);
