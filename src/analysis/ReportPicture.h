// SPDX-License-Identifier: MIT
#pragma once

// The picture of a report, laid out once as a list of shapes and then painted into a PNG (QImage)
// or written as SVG text, so both show the same thing: the moving and the motionless energies per
// gate over time as heat maps (cells at or above their threshold in red), each gate's threshold,
// the presence state as a band, and every onset marked with the gates that crossed.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/RecordingAnalysis.h"

// The picture's words, so that the window can draw it in its own language.
struct ReportLabels {
    QString Moving = "moving";
    QString Motionless = "motionless";
    QString Presence = "presence";
    QString Threshold = "threshold";
    QString NoThresholds = "thresholds not known";
    QString Report = "report";  // the axis without times: report numbers
    QString Triggers = "triggers";
};

struct PictureItem {
    enum class Kind { Rect, Line, Text, Image } What = Kind::Rect;
    QRectF Box;  // Rect, Image; Line: from top-left to bottom-right; Text: anchor at the top-left
    QColor Color;
    QString Text;
    int FontPx = 12;
    enum class Anchor { Start, Middle, End } Align = Anchor::Start;
    QImage Picture;  // Image: drawn at exactly Box's size, pixel for pixel
};

struct ReportPicture {
    int Width = 0;
    int Height = 0;
    std::vector<PictureItem> Items;
};

ReportPicture LayOutReport(const ReportData& data, const ReportLabels& labels = {},
                           int width = 1200);

// Painting text needs fonts, so a QGuiApplication (the offscreen platform will do) must exist.
QImage PaintReport(const ReportPicture& picture);
std::string ReportSvg(const ReportPicture& picture);
// One self-contained page: the picture inline, the summary, the what-if counts and the events.
std::string ReportHtml(const ReportData& data, const ReportPicture& picture);

// Writes the report as path's extension says (.html, .png or .svg); false with the reason.
bool WriteReport(const ReportData& data, const std::filesystem::path& path, std::string& error,
                 const ReportLabels& labels = {});
