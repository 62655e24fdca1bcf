// SPDX-License-Identifier: MIT
#include "analysis/ReportPicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/common/FileUtil.h"

namespace {

// The side margins around the plot. Gate numbers and row labels end just left of kLeft, and the
// threshold column stands in the right margin.
constexpr int kLeft = 64;
constexpr int kRight = 96;
constexpr QColor kInk{30, 30, 30};
constexpr QColor kFaint{110, 110, 110};
constexpr QColor kOver{235, 45, 45};
// Fills cells for which a column has no energy, so they differ from a measured energy of zero,
// which gets the first heat colour.
constexpr QColor kNoData{70, 70, 70};
constexpr QColor kMark{255, 255, 255};

// Dark blue through teal to yellow: low energies recede, high ones stand out.
QColor HeatColor(int energy) {
    static constexpr int kStops[][3] = {
        {18, 22, 46}, {36, 86, 168}, {70, 190, 160}, {245, 232, 90}};
    // Maps 0 to 100 onto the three spans between the four stops. Energy 50 gives t 1.5, so span 1
    // at half way: red is 36 + 34 * 0.5 = 53. Energies above 100 look like 100.
    const double t = std::clamp(energy, 0, 100) / 100.0 * 3.0;
    // At energy 100 t is exactly 3; the cap keeps i + 1 inside the table and lets f reach 1, which
    // yields the last stop.
    const int i = std::min(static_cast<int>(t), 2);
    const double f = t - i;
    auto mix = [&](int c) {
        return static_cast<int>(std::lround(kStops[i][c] + (kStops[i + 1][c] - kStops[i][c]) * f));
    };
    return QColor(mix(0), mix(1), mix(2));
}

// Only the two low bits count: 1 is moving, 2 motionless and 3 both. A column's state is or-ed
// over its reports, so 3 can also mean that one report had moving and another motionless presence.
QColor StateColor(int state) {
    switch (state & 3) {
        case 1:
            return {70, 170, 90};
        case 2:
            return {70, 120, 220};
        case 3:
            return {160, 90, 200};
        default:
            return {225, 225, 225};
    }
}

// Box holds just the anchor point, with no size. Align says whether the text starts, centres or
// ends at x, and y is its top edge.
PictureItem Text(double x, double y, const QString& text, int px, QColor color = kInk,
                 PictureItem::Anchor align = PictureItem::Anchor::Start) {
    PictureItem item;
    item.What = PictureItem::Kind::Text;
    item.Box = QRectF(x, y, 0, 0);
    item.Text = text;
    item.FontPx = px;
    item.Color = color;
    item.Align = align;
    return item;
}

// Does not set What, so it depends on the kind that a new PictureItem starts with.
PictureItem Rect(QRectF box, QColor color) {
    PictureItem item;
    item.Box = box;
    item.Color = color;
    return item;
}

// Box carries the two end points, from as its top left and to as its bottom right, so a horizontal
// or vertical line has a box without height or width.
PictureItem Line(QPointF from, QPointF to, QColor color) {
    PictureItem item;
    item.What = PictureItem::Kind::Line;
    item.Box = QRectF(from, to);
    item.Color = color;
    return item;
}

// Enlarges an image of one pixel per cell to the box's size in whole pixels, fractions dropped.
// The fast transformation picks the nearest pixel, so cells keep hard edges and no colours appear
// that stand for no energy.
PictureItem Image(QRectF box, const QImage& cells) {
    PictureItem item;
    item.What = PictureItem::Kind::Image;
    item.Box = box;
    item.Picture = cells.scaled(static_cast<int>(box.width()), static_cast<int>(box.height()),
                                Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return item;
}

// Time (or report number) at the start of a column, as the axis says it.
QString AxisText(const ReportData& d, const TimelineColumn& c, bool longSpan) {
    // Three forms, by what is known: clock time, time since the start, or the report number. The
    // clock text is cut at character 11, where the hour begins: five characters give hours and
    // minutes, eight add the seconds.
    if (d.Timed && c.FirstMs) {
        if (d.StartEpochMs) {
            const std::string clock = ClockText(*d.StartEpochMs + *c.FirstMs);  // date time.ms
            return QString::fromStdString(clock.substr(11, longSpan ? 5 : 8));
        }
        // Hours are not wrapped at a day: 3,725,000 ms is 3725 s and reads +1:02:05.
        const int64_t s = *c.FirstMs / 1000;
        char text[32];
        std::snprintf(text, sizeof text, "+%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
        return text;
    }
    return QString::number(c.FirstReport);
}

// Top is the upper edge of the cells, not of the heading; the heading and the onset marks are
// drawn above it, so the caller must leave room there. ColumnWidth may be a fraction of a pixel.
struct HeatMapPlace {
    double Top = 0;
    double RowHeight = 0;
    double Left = 0;
    double ColumnWidth = 0;
};

// Appends one map, moving or motionless, to the picture. Items are drawn in list order, so the
// cell image has to go in before the white frames that lie on it.
void LayOutHeatMap(ReportPicture& p, const ReportData& d, const ReportLabels& labels,
                   bool motionless, const HeatMapPlace& at, int gates) {
    const auto& cols = d.Timeline.Columns();
    const std::vector<int>* thresholds =
        d.Thresholds ? (motionless ? &d.Thresholds->Motionless : &d.Thresholds->Moving) : nullptr;
    const int farthest = d.Thresholds ? (motionless ? d.Thresholds->FarthestMotionlessGate
                                                    : d.Thresholds->FarthestMovingGate)
                                      : -1;
    // One pixel per column and gate. The width is at least 1, so a timeline without columns still
    // gives a valid image, filled with the no-data colour.
    QImage cells(std::max<int>(static_cast<int>(cols.size()), 1), gates, QImage::Format_RGB32);
    cells.fill(kNoData);
    for (size_t i = 0; i < cols.size(); ++i) {
        const auto& energies = motionless ? cols[i].Motionless : cols[i].Moving;
        for (int g = 0; g < gates && g < static_cast<int>(energies.size()); ++g) {
            // A gate beyond the farthest one is not compared: with farthest 6, gate 7 at energy 90
            // keeps its heat colour even if its threshold is 20. A gate past the end of the
            // threshold list is treated the same way.
            const bool counted = farthest < 0 || g <= farthest;
            const bool over = thresholds != nullptr && counted &&
                              g < static_cast<int>(thresholds->size()) &&
                              energies[g] >= (*thresholds)[g];
            cells.setPixelColor(static_cast<int>(i), g, over ? kOver : HeatColor(energies[g]));
        }
    }
    const double width = at.ColumnWidth * static_cast<double>(std::max<size_t>(cols.size(), 1));
    p.Items.push_back(
        Text(at.Left, at.Top - 17, motionless ? labels.Motionless : labels.Moving, 13));
    p.Items.push_back(Image(QRectF(at.Left, at.Top, width, gates * at.RowHeight), cells));
    // Lower rows have no room for the 11 pixel numbers. Rows are 200 / gates high within limits,
    // so 22 gates (9.09) are still numbered and 23 (8.70) are not.
    if (at.RowHeight >= 9) {
        for (int g = 0; g < gates; ++g) {
            p.Items.push_back(Text(at.Left - 6, at.Top + g * at.RowHeight + at.RowHeight / 2 - 6,
                                   QString::number(g), 11, kFaint, PictureItem::Anchor::End));
        }
    }
    const double tx = at.Left + width + 8;
    if (thresholds != nullptr) {
        p.Items.push_back(Text(tx, at.Top - 17, labels.Threshold, 11, kFaint));
    }
    if (thresholds != nullptr && at.RowHeight >= 9) {
        for (int g = 0; g < gates && g < static_cast<int>(thresholds->size()); ++g) {
            const bool counted = farthest < 0 || g <= farthest;
            // The dash tells that a threshold exists but the gate lies beyond the farthest one and
            // is not compared.
            p.Items.push_back(Text(tx, at.Top + g * at.RowHeight + at.RowHeight / 2 - 6,
                                   counted ? QString::number((*thresholds)[g]) : QString("-"), 11,
                                   kInk));
        }
    }
    // The cells that crossed at an onset get a white frame, and the column its gates above.
    double lastLabel = -1e9;
    // Far below any x, so the first onset label passes the distance test.
    for (size_t i = 0; i < cols.size(); ++i) {
        if (cols[i].Onsets == 0) {
            continue;
        }
        const double x = at.Left + static_cast<double>(i) * at.ColumnWidth;
        const auto& onsetGates = motionless ? cols[i].OnsetMotionlessGates : cols[i].OnsetGates;
        for (int g : onsetGates) {
            // The map has rows only for gates below the count passed in; a frame for a higher one
            // would land outside it.
            if (g < gates) {
                // At least two pixels wide, since with many columns a cell can be narrower than
                // one pixel and its frame would collapse into a line.
                const QRectF cell(x, at.Top + g * at.RowHeight, std::max(at.ColumnWidth, 2.0),
                                  at.RowHeight);
                p.Items.push_back(Line(cell.topLeft(), cell.topRight(), kMark));
                p.Items.push_back(Line(cell.bottomLeft(), cell.bottomRight(), kMark));
                p.Items.push_back(Line(cell.topLeft(), cell.bottomLeft(), kMark));
                p.Items.push_back(Line(cell.topRight(), cell.bottomRight(), kMark));
            }
        }
        // Each onset column gets this tick in both maps, even when no gate of this kind crossed or
        // its label is skipped below.
        p.Items.push_back(Line(QPointF(x, at.Top - 4), QPointF(x, at.Top), kOver));
        // Labels closer than 28 pixels to the last one drawn are skipped. With onsets at 100, 120
        // and 130, the second is dropped and the third drawn, because a skipped label does not
        // move lastLabel.
        if (!onsetGates.empty() && x - lastLabel > 28) {
            QString text;
            for (int g : onsetGates) {
                text += (text.isEmpty() ? "" : ",") + QString::number(g);
            }
            p.Items.push_back(Text(x, at.Top - 17, text, 11, kOver, PictureItem::Anchor::Middle));
            lastLabel = x;
        }
    }
}

}  // namespace

// Works out the whole picture once as a list of items, from the top down with y as the running
// position. PaintReport and ReportSvg both draw from that list, so a change of geometry here
// reaches PNG, SVG and HTML alike.
ReportPicture LayOutReport(const ReportData& d, const ReportLabels& labels, int width) {
    ReportPicture p;
    // A smaller width is raised to 360, which leaves 200 pixels for the plot between the margins.
    p.Width = std::max(width, kLeft + kRight + 200);
    const auto& cols = d.Timeline.Columns();
    const int gates = std::max(d.Timeline.Gates(), 1);
    // Keeps a map near 200 pixels high: 16 gates give rows of 12.5, 9 gates would give 22.2 and
    // are held at 20, and 40 gates would give 5 and are raised to 6.
    const double rowHeight = std::clamp(200.0 / gates, 6.0, 20.0);
    const double plotWidth = p.Width - kLeft - kRight;
    HeatMapPlace at;
    at.Left = kLeft;
    at.RowHeight = rowHeight;
    // Rounded down to a thousandth of a pixel so the columns together do not exceed the plot: 840
    // pixels over 9 columns give 93.333.
    at.ColumnWidth =
        std::floor(plotWidth / static_cast<double>(std::max<size_t>(cols.size(), 1)) * 1000.0) /
        1000.0;
    // The least width is that of 1024 columns, the timeline's default limit. There it also undoes
    // the rounding: for 840 pixels, 0.820 goes back to 0.8203.
    at.ColumnWidth = std::max(at.ColumnWidth, plotWidth / 1024.0);
    const double mapWidth = at.ColumnWidth * static_cast<double>(std::max<size_t>(cols.size(), 1));

    // Title: the file, when it began, how many onsets.
    QString title = QString::fromStdString(d.Source);
    if (d.StartEpochMs) {
        // The first 19 characters are the date and time without the milliseconds.
        title += "   " + QString::fromStdString(ClockText(*d.StartEpochMs).substr(0, 19));
    }
    title += "   " + labels.Triggers + ": " + QString::number(d.Summary.Triggers);
    if (!d.Thresholds) {
        title += "   (" + labels.NoThresholds + ")";
    }
    p.Items.push_back(Text(kLeft, 10, title, 15));

    at.Top = 60;
    LayOutHeatMap(p, d, labels, false, at, gates);
    // The gap of 34 pixels holds the second map's heading and onset labels, which start 17 pixels
    // above its cells.
    at.Top += gates * rowHeight + 34;
    LayOutHeatMap(p, d, labels, true, at, gates);
    double y = at.Top + gates * rowHeight + 12;

    // The presence band: the state of each column (any presence in it).
    QImage band(std::max<int>(static_cast<int>(cols.size()), 1), 1, QImage::Format_RGB32);
    band.fill(StateColor(0));
    for (size_t i = 0; i < cols.size(); ++i) {
        band.setPixelColor(static_cast<int>(i), 0, StateColor(cols[i].State));
    }
    p.Items.push_back(Text(kLeft - 6, y, labels.Presence, 11, kFaint, PictureItem::Anchor::End));
    p.Items.push_back(Image(QRectF(kLeft, y, mapWidth, 14), band));
    y += 20;

    // The time axis: about one label per 130 pixels.
    const bool longSpan = d.Summary.LastMs && *d.Summary.LastMs > 3 * 3'600'000LL;
    if (!d.Timed) {
        p.Items.push_back(
            Text(kLeft - 6, y + 6, labels.Report, 11, kFaint, PictureItem::Anchor::End));
    }
    // Counted in columns: at 0.82 pixels a column, every 158th gets a label. Columns wider than
    // 130 pixels would give 0, and the loop below would never advance, hence the minimum of 1.
    const size_t step = std::max<size_t>(1, static_cast<size_t>(130.0 / at.ColumnWidth));
    for (size_t i = 0; i < cols.size(); i += step) {
        const double x = kLeft + static_cast<double>(i) * at.ColumnWidth;
        p.Items.push_back(Line(QPointF(x, y), QPointF(x, y + 5), kFaint));
        // The first label starts at its tick instead of being centred, so it does not run into the
        // row label in the left margin.
        p.Items.push_back(Text(x, y + 6, AxisText(d, cols[i], longSpan), 11, kFaint,
                               i == 0 ? PictureItem::Anchor::Start : PictureItem::Anchor::Middle));
    }
    y += 26;

    // The energy scale.
    QImage scale(101, 1, QImage::Format_RGB32);
    for (int e = 0; e <= 100; ++e) {
        scale.setPixelColor(e, 0, HeatColor(e));
    }
    p.Items.push_back(Image(QRectF(kLeft, y, 202, 10), scale));
    p.Items.push_back(Text(kLeft - 4, y - 2, "0", 10, kFaint, PictureItem::Anchor::End));
    p.Items.push_back(Text(kLeft + 206, y - 2, "100", 10, kFaint));
    p.Items.push_back(Rect(QRectF(kLeft + 250, y, 14, 10), kOver));
    p.Items.push_back(Text(kLeft + 268, y - 2, ">= " + labels.Threshold, 10, kFaint));
    // What the presence band's colours say.
    double x = kLeft + 400;
    for (const auto& [state, text] : {std::pair{1, labels.Moving}, std::pair{2, labels.Motionless},
                                      std::pair{3, labels.Moving + " + " + labels.Motionless}}) {
        p.Items.push_back(Rect(QRectF(x, y, 14, 10), StateColor(state)));
        p.Items.push_back(Text(x + 18, y - 2, text, 10, kFaint));
        // No font is measured here, so the next entry's place is estimated at 7 pixels a character
        // plus 40 for the swatch and gaps: a six-letter text moves x by 82.
        x += 40 + 7.0 * static_cast<double>(text.size());
    }
    // Set last, because the height follows from where the rows above ended.
    p.Height = static_cast<int>(std::ceil(y + 22));
    return p;
}

// Draws the items in list order, later ones over earlier ones. Qt needs a QGuiApplication to exist
// before text can be drawn.
QImage PaintReport(const ReportPicture& picture) {
    QImage image(picture.Width, picture.Height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const PictureItem& item : picture.Items) {
        switch (item.What) {
            case PictureItem::Kind::Rect:
                painter.fillRect(item.Box, item.Color);
                break;
            case PictureItem::Kind::Line:
                painter.setPen(QPen(item.Color, 1));
                painter.drawLine(QLineF(item.Box.topLeft(), item.Box.bottomRight()));
                break;
            case PictureItem::Kind::Image:
                // Drawn at its own pixel size: Image has already scaled it to the box.
                painter.drawImage(item.Box.topLeft(), item.Picture);
                break;
            case PictureItem::Kind::Text: {
                QFont font("sans-serif");
                font.setPixelSize(item.FontPx);
                painter.setFont(font);
                painter.setPen(item.Color);
                // Text is aligned inside a box much wider than any expected line, placed so that
                // the anchor falls on its left edge, centre or right edge. A text ending at x 100
                // gets a box from -3900 to 100.
                constexpr double kWide = 4000;
                const double h = item.FontPx * 1.5;
                const QPointF at = item.Box.topLeft();
                switch (item.Align) {
                    case PictureItem::Anchor::Start:
                        painter.drawText(QRectF(at.x(), at.y(), kWide, h),
                                         Qt::AlignLeft | Qt::AlignTop, item.Text);
                        break;
                    case PictureItem::Anchor::Middle:
                        painter.drawText(QRectF(at.x() - kWide / 2, at.y(), kWide, h),
                                         Qt::AlignHCenter | Qt::AlignTop, item.Text);
                        break;
                    case PictureItem::Anchor::End:
                        painter.drawText(QRectF(at.x() - kWide, at.y(), kWide, h),
                                         Qt::AlignRight | Qt::AlignTop, item.Text);
                        break;
                }
                break;
            }
        }
    }
    return image;
}

namespace {

// Replaces each character once, so the ampersands it writes are not escaped again. UTF-8 sequences
// pass through unchanged, as none of their bytes equals one of these four characters. Single
// quotes stay, so use the result only in double-quoted attributes or as text.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Escape(const QString& text) {
    return Escape(text.toStdString());
}

// The format writes two decimals, so the loop meets the point before it can eat zeros of the whole
// part: 12.50 becomes 12.5, and 100.00 becomes 100.
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s;
}

std::string Hex(QColor c) {
    // Exactly the hash sign, six digits and the terminating zero. Alpha is not written.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red(), c.green(), c.blue());
    return text;
}

// The image travels inside the text, so an SVG or HTML report is a single file that needs no
// others beside it.
std::string PngDataUri(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + bytes.toBase64().toStdString();
}

}  // namespace

std::string ReportSvg(const ReportPicture& picture) {
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(picture.Width) + "\" height=\"" +
                    std::to_string(picture.Height) + "\" viewBox=\"0 0 " +
                    std::to_string(picture.Width) + " " + std::to_string(picture.Height) +
                    "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" "
                    "fill=\"#ffffff\"/>\n";
    for (const PictureItem& item : picture.Items) {
        const QRectF& b = item.Box;
        switch (item.What) {
            case PictureItem::Kind::Rect:
                s += "<rect x=\"" + Number(b.x()) + "\" y=\"" + Number(b.y()) + "\" width=\"" +
                     Number(b.width()) + "\" height=\"" + Number(b.height()) + "\" fill=\"" +
                     Hex(item.Color) + "\"/>\n";
                break;
            case PictureItem::Kind::Line:
                // Moved by half a pixel so that a line one unit wide covers one row of pixels
                // instead of half of two.
                s += "<line x1=\"" + Number(b.left() + 0.5) + "\" y1=\"" + Number(b.top() + 0.5) +
                     "\" x2=\"" + Number(b.right() + 0.5) + "\" y2=\"" + Number(b.bottom() + 0.5) +
                     "\" stroke=\"" + Hex(item.Color) + "\" stroke-width=\"1\"/>\n";
                break;
            case PictureItem::Kind::Image:
                // Width and height come from the scaled picture rather than from Box, whose
                // fractions were dropped, so the image is as large as in the painted version.
                s += "<image x=\"" + Number(b.x()) + "\" y=\"" + Number(b.y()) + "\" width=\"" +
                     std::to_string(item.Picture.width()) + "\" height=\"" +
                     std::to_string(item.Picture.height()) +
                     "\" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\" "
                     "href=\"" +
                     PngDataUri(item.Picture) + "\"/>\n";
                break;
            case PictureItem::Kind::Text: {
                const char* anchor = item.Align == PictureItem::Anchor::Start    ? "start"
                                     : item.Align == PictureItem::Anchor::Middle ? "middle"
                                                                                 : "end";
                // SVG places text by its baseline, whereas Box holds the top edge. Nine tenths of
                // the font size stands in for the distance: a 15 pixel text at y 10 gets its
                // baseline at 23.5.
                s += "<text x=\"" + Number(b.x()) + "\" y=\"" + Number(b.y() + item.FontPx * 0.9) +
                     "\" font-size=\"" + std::to_string(item.FontPx) + "\" fill=\"" +
                     Hex(item.Color) + "\" text-anchor=\"" + anchor + "\">" + Escape(item.Text) +
                     "</text>\n";
                break;
            }
        }
    }
    return s + "</svg>\n";
}

namespace {

// The events shown in the page; a night with more is summed up by the counts above them.
constexpr size_t kMaxHtmlEvents = 2000;

// Escapes its argument, so pass plain text; markup would show up literally in the page.
std::string Cell(const std::string& text) {
    return "<td>" + Escape(text) + "</td>";
}

// Falls back from clock time to seconds since the start and then to the report number; 1500 ms
// without a known start reads 1.5 s.
std::string EventTime(const ReportData& d, const TriggerEvent& e) {
    if (e.Ms && d.StartEpochMs) {
        return ClockText(*d.StartEpochMs + *e.Ms);
    }
    if (e.Ms) {
        return Number(static_cast<double>(*e.Ms) / 1000.0) + " s";
    }
    return "report " + std::to_string(e.Report);
}

}  // namespace

// Builds the page by appending to h. The SVG goes in as it is, since it is markup and has escaped
// its own texts; file names, labels and notes go through Escape or Cell.
std::string ReportHtml(const ReportData& d, const ReportPicture& picture) {
    const TriggerSummary& s = d.Summary;
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
        Escape(d.Source) +
        "</title>\n<style>body{font-family:sans-serif;margin:16px;color:#1e1e1e}"
        "table{border-collapse:collapse;margin:8px 0 16px}td,th{border:1px solid #ccc;"
        "padding:2px 8px;text-align:left}th{background:#f0f0f0}</style>\n</head><body>\n<h1>" +
        Escape(d.Source) + "</h1>\n" + ReportSvg(picture) + "<h2>Summary</h2>\n<table>\n";
    auto row = [&](const std::string& key, const std::string& value) {
        h += "<tr><th>" + Escape(key) + "</th>" + Cell(value) + "</tr>\n";
    };
    if (d.StartEpochMs) {
        row("start", ClockText(*d.StartEpochMs));
    }
    row("reports", std::to_string(s.Reports) + " (" + std::to_string(s.EngineeringReports) +
                       " with per-gate energies)");
    if (s.LastMs) {
        row("length", Number(static_cast<double>(*s.LastMs) / 3'600'000.0) + " h");
    } else {
        row("times", d.TimingNote.empty() ? "not known" : "not known: " + d.TimingNote);
    }
    row("triggers", std::to_string(s.Triggers));
    if (!s.TriggersPerHour.empty()) {
        std::string hours;
        for (const uint64_t n : s.TriggersPerHour) {
            hours += (hours.empty() ? "" : ", ") + std::to_string(n);
        }
        row("triggers per hour", hours);
    }
    row("thresholds", d.Thresholds ? d.ThresholdsFrom : "not known");
    h += "</table>\n<h2>Gates</h2>\n<table><tr><th>gate</th><th>highest moving</th><th>moving "
         "threshold</th><th>moving triggers</th><th>highest motionless</th><th>motionless "
         "threshold</th><th>motionless triggers</th></tr>\n";
    // The two lists may differ in length; the table runs to the longer one and shows a dash where
    // the other has no such gate.
    const size_t gates = std::max(s.Moving.size(), s.Motionless.size());
    auto thresholdOf = [&](bool still, size_t g) {
        if (!d.Thresholds) {
            return std::string("-");
        }
        const auto& list = still ? d.Thresholds->Motionless : d.Thresholds->Moving;
        return g < list.size() ? std::to_string(list[g]) : std::string("-");
    };
    for (size_t g = 0; g < gates; ++g) {
        h += "<tr>" + Cell(std::to_string(g));
        for (const bool still : {false, true}) {
            const auto& t = still ? s.Motionless : s.Moving;
            h += Cell(g < t.size() ? std::to_string(t[g].Highest) : "-") +
                 Cell(thresholdOf(still, g)) +
                 Cell(g < t.size() ? std::to_string(t[g].Triggers) : "-");
        }
        h += "</tr>\n";
    }
    h += "</table>\n";
    if (!d.WhatIfs.empty()) {
        h += "<h2>What if</h2>\n<table><tr><th>thresholds</th><th>triggers</th><th>of the "
             "recorded triggers, not given</th></tr>\n";
        for (const WhatIfResult& w : d.WhatIfs) {
            h += "<tr>" + Cell(w.Label) + Cell(std::to_string(w.Triggers)) +
                 Cell(std::to_string(w.Suppressed)) + "</tr>\n";
        }
        h += "</table>\n";
    }
    h += "<h2>Triggers</h2>\n<table><tr><th>when</th><th>state</th><th>moving distance "
         "(cm)</th><th>motionless distance (cm)</th><th>gates at or above their "
         "threshold</th></tr>\n";
    for (size_t i = 0; i < s.Events.size() && i < kMaxHtmlEvents; ++i) {
        const TriggerEvent& e = s.Events[i];
        h += "<tr>" + Cell(EventTime(d, e)) + Cell(std::to_string(e.State)) +
             Cell(std::to_string(e.MovingDistance)) + Cell(std::to_string(e.MotionlessDistance)) +
             Cell(!e.HaveEnergies   ? "no per-gate energies"
                  : !d.Thresholds   ? "thresholds not known"
                  : e.Gates.empty() ? "none"
                                    : DescribeCrossings(e.Gates)) +
             "</tr>\n";
    }
    h += "</table>\n";
    // Compares the full count with the rows listed, so it covers both the limit of the page and a
    // summary that holds fewer events than it counted. With 5000 triggers and as many events it
    // says 2000 of 5000.
    if (s.Triggers > std::min<uint64_t>(s.Events.size(), kMaxHtmlEvents)) {
        h += "<p>" + std::to_string(std::min<uint64_t>(s.Events.size(), kMaxHtmlEvents)) + " of " +
             std::to_string(s.Triggers) + " triggers listed.</p>\n";
    }
    return h + "</body></html>\n";
}

// The extension picks the format and is checked before any work. The bytes are complete before the
// file is opened, so a wrong name or a failed PNG encoding leaves an existing file untouched.
bool WriteReport(const ReportData& data, const std::filesystem::path& path, std::string& error,
                 const ReportLabels& labels) {
    std::string ext = path.extension().string();
    // The extension comes with its dot. The test for empty is needed because substr(1) throws on
    // an empty string.
    ext = ext.empty() ? ext : ext.substr(1);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != "html" && ext != "htm" && ext != "png" && ext != "svg") {
        error = "a report is .html, .png or .svg: " + path.string();
        return false;
    }
    const ReportPicture picture = LayOutReport(data, labels);
    std::string bytes;
    if (ext == "png") {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!PaintReport(picture).save(&buffer, "PNG")) {
            error = "cannot encode the picture as PNG";
            return false;
        }
        bytes.assign(png.constData(), static_cast<size_t>(png.size()));
    } else {
        bytes = ext == "svg" ? ReportSvg(picture) : ReportHtml(data, picture);
    }
    COwnedFile file(path, "wb");
    if (!file) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // Flushed here because fwrite may only have filled the buffer; a full disk can show up first
    // when the data is really written.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.Get()) != bytes.size() ||
        std::fflush(file.Get()) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // Closing can fail too, and only an explicit call lets that be reported to the caller.
    if (!file.Close()) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
