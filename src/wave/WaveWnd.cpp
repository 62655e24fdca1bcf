// SPDX-License-Identifier: MIT
#include "wave/WaveWnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QResizeEvent>
#include <QScreen>

#include "platform/common/ColorTable.h"
#include "wave/CurveRaster.h"

namespace {

// Paints up to kMaxWaves sample curves over a prepared background and shows a read-out label for
// the curve nearest the mouse. Appended samples go to each wave's buffer and ask for a
// rate-limited repaint; paintEvent has RenderFrame bring the front image up to date and copies the
// requested region to the screen. Labels, fills and titles live in the back image, which is
// redrawn when a setter has marked it dirty and otherwise serves to erase old curves. The
// rectangle lists ink and unpainted tie the steps together: what the front image holds, and what
// the screen still lacks. Initialize must run before a read-out can appear, as it creates the
// label.
QRect ToQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The top byte is the alpha, so 0x80FF0000 is half-transparent red and a colour given as plain
// 0xFF0000 would draw nothing visible.
QColor ColorFromArgb(uint32_t argb) {
    return QColor(static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                  static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24));
}

// Where the read-out sits relative to the cursor, clear of the pointer's shape.
constexpr QPoint kReadoutOffset(14, 18);

}  // namespace

CWaveWnd::CWaveWnd(QWidget* parent)
    : QWidget(parent), waves(std::make_unique<WaveRecord[]>(kMaxWaves)) {
    for (int i = 0; i < kMaxWaves; ++i) {
        WaveRecord& w = waves[static_cast<size_t>(i)];
        // Neighbouring waves step down the rows of the table; wave kColorTableRows starts again at
        // row 0 in the next column, and both indexes wrap.
        w.color =
            gCommonColorTable[i % kColorTableRows][(i / kColorTableRows) % kColorTableColumns];
        // The doubled percent signs survive this first formatting: wave 3 stores "Wave:3,
        // Sample:%d, Value:%.1f". UpdateReadout formats that again with an int and a double, so
        // the order and types of the two placeholders must match that call.
        w.readoutFormat = QString::asprintf("Wave:%d, Sample:%%d, Value:%%.1f", i).toLatin1();
    }
    // The alpha is dropped here and put back by RebuildStaticLayer. Unlike the plot background and
    // the wave colours, this value is used without going through ColorFromColorRef.
    bkColor = palette().color(QPalette::Button).rgb() & 0xFFFFFFu;
    repaintTimer.setSingleShot(true);
    // The region is worked out when the timer fires, not when it is started, so it takes in data
    // appended during the wait.
    connect(&repaintTimer, &QTimer::timeout, this, [this] { update(DataRegion()); });

    AxisRecord& left = axes[Left];
    left.size = 40;
    left.coordinate.vertical = 1;
    left.coordinate.afterPlot = 0;
    AxisRecord& right = axes[Right];
    right.size = 40;
    right.coordinate.vertical = 1;
    right.coordinate.afterPlot = 1;
    for (AxisRecord* a : {&left, &right}) {
        a->coordinate.labelCount = 5;
        a->coordinate.min = -32767.0;
        a->coordinate.max = 32767.0;
    }
    AxisRecord& top = axes[Top];
    top.coordinate.afterPlot = 0;
    AxisRecord& bottom = axes[Bottom];
    bottom.coordinate.afterPlot = 1;
    for (AxisRecord* a : {&top, &bottom}) {
        a->size = 20;
        a->coordinate.vertical = 0;
        a->coordinate.labelCount = 22;
        a->coordinate.min = 0.0;
        a->coordinate.max = 63.0;
    }

    // Every pixel is painted from the front image, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Moves without a button pressed drive the read-out.
    setMouseTracking(true);
}

CWaveWnd::~CWaveWnd() = default;

// The background is merely flagged here and redrawn by the next RenderFrame, so a run of setter
// calls costs one rebuild. The whole widget is updated because labels, fills and titles can change
// outside the curves' region.
void CWaveWnd::MarkStatic() {
    dirty = true;
    update();
}

void CWaveWnd::SetBkColor(uint32_t color) {
    bkColor = color;
    MarkStatic();
}

// Every record exists from construction on, so a wave past the count keeps its colour and samples;
// it is not drawn, and AddWaveData ignores chunks for it until the count grows again.
void CWaveWnd::SetWaveCount(int count) {
    waveCount = std::clamp(count, 1, kMaxWaves);
    update();
}

void CWaveWnd::ShowWave(int wave, bool visible) {
    // Checked against kMaxWaves rather than the current count, so a wave can be set up before
    // SetWaveCount brings it into use.
    if (wave < 0 || wave >= kMaxWaves) {
        return;
    }
    waves[static_cast<size_t>(wave)].visible = visible ? 1 : 0;
    update();
}

void CWaveWnd::SetWaveColor(int wave, uint32_t color) {
    if (wave < 0 || wave >= kMaxWaves) {
        return;
    }
    waves[static_cast<size_t>(wave)].color = color;
    update();
}

// Needs no repaint of its own: the flag is read when the mouse moves or a paint refreshes the
// read-out.
void CWaveWnd::SetWaveReadout(int wave, bool enabled) {
    if (wave < 0 || wave >= kMaxWaves) {
        return;
    }
    waves[static_cast<size_t>(wave)].readout = enabled ? 1 : 0;
}

void CWaveWnd::SetPlotBkColor(uint32_t color) {
    plotBkColor = color;
    MarkStatic();
}

// Curves are not part of the static layer, so a plain update is enough. Waves with a width of
// their own are unaffected.
void CWaveWnd::SetLineWidth(int widthPixels) {
    lineWidth = std::max(widthPixels, 1);
    update();
}

void CWaveWnd::SetWaveLineWidth(int wave, int widthPixels) {
    if (wave < 0 || wave >= kMaxWaves) {
        return;
    }
    // 0 means no width of its own: the wave then follows SetLineWidth.
    waves[static_cast<size_t>(wave)].lineWidth = std::max(widthPixels, 0);
    update();
}

// A refused range leaves the old one in force. The negated comparison also turns away NaN, and the
// finite check catches limits whose difference overflows, such as -1e308 to 1e308.
void CWaveWnd::SetYRange(double min, double max) {
    // An empty or reversed range would divide by zero in the value mapping.
    if (!(min < max) || !std::isfinite(max - min)) {
        return;
    }
    yMin = min;
    yMax = max;
    // Both vertical axes carry the range the curves are mapped with, so the labels stay true to
    // the plot.
    for (eWAVE_AXIS a : {Left, Right}) {
        axes[a].coordinate.min = min;
        axes[a].coordinate.max = max;
    }
    MarkStatic();
}

void CWaveWnd::ShowAxis(eWAVE_AXIS axis, bool shown, int size) {
    if (axis < Left || axis > Bottom) {
        return;
    }
    axes[axis].shown = shown ? 1 : 0;
    axes[axis].size = std::max(size, 0);
    MarkStatic();
}

void CWaveWnd::SetAxisLabelCount(eWAVE_AXIS axis, int count) {
    if (axis < Left || axis > Bottom) {
        return;
    }
    axes[axis].coordinate.labelCount = std::max(count, 1);
    MarkStatic();
}

void CWaveWnd::SetAxisWholeNumbers(eWAVE_AXIS axis, bool whole) {
    if (axis < Left || axis > Bottom) {
        return;
    }
    axes[axis].coordinate.wholeNumbers = whole ? 1 : 0;
    MarkStatic();
}

void CWaveWnd::SetReadoutFormatter(ReadoutFormatter formatter) {
    readoutFormatter = std::move(formatter);
}

// Changes labels and nothing else: BuildPoints spreads the samples over the plot's width by their
// index, so the curves stay where they are. A reversed range is accepted, since no curve mapping
// divides by it.
void CWaveWnd::SetXRange(double min, double max) {
    if (!std::isfinite(min) || !std::isfinite(max)) {
        return;  // labels would read "nan"
    }
    for (eWAVE_AXIS a : {Top, Bottom}) {
        axes[a].coordinate.min = min;
        axes[a].coordinate.max = max;
    }
    MarkStatic();
}

void CWaveWnd::SetXAxisFont(int pointSize) {
    for (eWAVE_AXIS a : {Top, Bottom}) {
        CCoordinate& c = axes[a].coordinate;
        c.font = CCoordinate::MakePointFont(pointSize);
        c.textColor = 0xFFFFFF;
        c.decimals = 0;
    }
    MarkStatic();
}

void CWaveWnd::SetYAxisFont(int pointSize) {
    for (eWAVE_AXIS a : {Left, Right}) {
        CCoordinate& c = axes[a].coordinate;
        c.font = CCoordinate::MakePointFont(pointSize);
        c.textColor = 0xFFFFFF;
        c.decimals = 0;
    }
    MarkStatic();
}

// The title has the fixed id 0, so a second call replaces the first text instead of adding
// another. An empty text keeps the entry, but RebuildStaticLayer skips it.
void CWaveWnd::SetTitle(const QString& text, int emSize, uint32_t argb) {
    auto it =
        std::find_if(titles.begin(), titles.end(), [](const TitleItem& t) { return t.id == 0; });
    if (it == titles.end()) {
        TitleItem item;
        item.id = 0;
        // Inserting at the lower bound keeps the list sorted by id, which is also the order of
        // drawing.
        it = titles.insert(std::lower_bound(titles.begin(), titles.end(), 0,
                                            [](const TitleItem& t, int id) { return t.id < id; }),
                           std::move(item));
    }
    it->text = text;
    it->font = CCoordinate::MakePointFont(emSize);
    it->argb = argb;
    MarkStatic();
}

// Goes through all kMaxWaves records, not just those in use, so every buffer has the same frame
// length. UpdateReadout relies on this when it takes one sample index for several waves.
void CWaveWnd::SetSampleCount(int n) {
    n = std::max(n, 1);
    sampleCount = n;
    for (int i = 0; i < kMaxWaves; ++i) {
        waves[static_cast<size_t>(i)].buffer.SetSampleCount(n);
    }
}

// The frames are zeroed rather than removed, so visible curves become flat lines at value 0, or at
// the plot's edge if 0 is out of range.
void CWaveWnd::ClearData() {
    for (int i = 0; i < kMaxWaves; ++i) {
        waves[static_cast<size_t>(i)].buffer.Clear();
    }
    update();
}

// Calling it again rebuilds the images but keeps the existing label, which Qt deletes with this
// widget as its parent. The members width and height hide QWidget's methods of the same name,
// hence the qualified calls.
void CWaveWnd::Initialize() {
    width = QWidget::width();
    height = QWidget::height();
    RebuildBuffers();
    if (tooltip == nullptr) {
        tooltip =
            new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        tooltip->setAttribute(Qt::WA_ShowWithoutActivating);
        tooltip->setAttribute(Qt::WA_TransparentForMouseEvents);
        tooltip->setForegroundRole(QPalette::ToolTipText);
        tooltip->setBackgroundRole(QPalette::ToolTipBase);
        tooltip->setAutoFillBackground(true);
        tooltip->setFrameStyle(QFrame::Box | QFrame::Plain);
        tooltip->setMargin(3);
    }
}

// The old images go first, so an empty size or a failed allocation leaves both null, a state
// RenderFrame and paintEvent answer by drawing nothing. Samples are kept in the wave buffers and
// are not touched.
void CWaveWnd::RebuildBuffers() {
    frontImage = QImage();
    backImage = QImage();
    frontMatches = false;
    if (width <= 0 || height <= 0) {
        return;
    }
    // This format takes 4 bytes a pixel, which the row copies in RenderFrame count on. Both images
    // must share size and format for their bytes to line up.
    frontImage = QImage(width, height, QImage::Format_RGB32);
    backImage = QImage(width, height, QImage::Format_RGB32);
    if (frontImage.isNull() || backImage.isNull()) {
        // Out of memory for this size: behave like a window without buffers.
        frontImage = QImage();
        backImage = QImage();
        return;
    }
    // Sets plotRect at once, since mouse handling and DataRegion may use it before the next paint
    // rebuilds the static layer.
    Layout();
    MarkStatic();
}

// The limit here is waveCount, unlike in the setters. A chunk that completes no frame still asks
// for a repaint, though the displayed samples stay the same.
void CWaveWnd::AddWaveData(int wave, const int16_t* samples, int count) {
    if (wave < 0 || wave >= waveCount) {
        return;
    }
    waves[static_cast<size_t>(wave)].buffer.Append(samples, count);
    RequestRepaint();
}

// Chunks arriving while a repaint is due share it. Its region may have been computed before they
// came; paintEvent finds what it did not cover and schedules the rest.
void CWaveWnd::RequestRepaint() {
    // The flag drops back when a frame is rendered, before the buffers are read.
    if (!repaintPending) {
        repaintPending = true;
        ScheduleUpdate();
    }
}

// New data repaints at most kMaxDataPaintsPerSecond times a second: a module that reports as fast
// as the line carries would otherwise keep the GUI thread painting charts nobody can follow.
void CWaveWnd::ScheduleUpdate() {
    constexpr qint64 kMinGapNs = 1000000000 / kMaxDataPaintsPerSecond;
    // Before the first paint the gap counts as already over, so the first data is shown without
    // delay.
    const qint64 since = lastPaint.isValid() ? lastPaint.nsecsElapsed() : kMinGapNs;
    if (since >= kMinGapNs) {
        update(DataRegion());
    } else if (!repaintTimer.isActive()) {
        // Rounds up to whole milliseconds: 12,300,000 ns left gives 13 ms. Rounding down could
        // fire early, and the timer's handler updates without checking the gap again.
        repaintTimer.start(static_cast<int>((kMinGapNs - since + 999999) / 1000000));
    }
}

// Puts the axis strips around the plot, with right and bottom edges exclusive; the corners belong
// to no axis. At 400 x 200 with a left axis of 40 and a bottom axis of 20 alone, the plot is 40,
// 0, 400, 180.
void CWaveWnd::Layout() {
    for (AxisRecord& a : axes) {
        if (!a.shown) {
            // The size is overwritten, not just ignored, so ShowAxis has to supply it again when
            // the axis comes back.
            a.size = 0;
        }
    }
    const int l = axes[Left].size;
    const int r = axes[Right].size;
    const int t = axes[Top].size;
    const int b = axes[Bottom].size;
    axes[Left].coordinate.rect = {0, t, l, height - b};
    axes[Right].coordinate.rect = {width - r, t, width, height - b};
    axes[Top].coordinate.rect = {l, 0, width - r, t};
    axes[Bottom].coordinate.rect = {l, height - b, width - r, height};
    plotRect = {l, t, width - r, height - b};
}

// Draws what does not depend on samples, from back to front: window colour, plot colour, axis
// labels, titles. Layout runs first because axis sizes may have changed since the last rebuild.
void CWaveWnd::RebuildStaticLayer() {
    Layout();
    backImage.fill(QColor::fromRgb(0xFF000000u | bkColor));
    QPainter painter(&backImage);
    const QRect plot = ToQRect(plotRect);
    if (plot.width() > 0 && plot.height() > 0) {
        painter.fillRect(plot, ColorFromColorRef(plotBkColor));
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (eWAVE_AXIS a : {Left, Top, Right, Bottom}) {
        if (!axes[a].shown) {
            continue;
        }
        const CCoordinate& c = axes[a].coordinate;
        painter.setFont(c.font);
        painter.setPen(ColorFromColorRef(c.textColor));
        c.DrawLabels(painter);
    }
    if (plot.width() > 0 && plot.height() > 0) {
        // A long title wraps onto more lines; the clip keeps it off the axis strips.
        painter.setClipRect(plot);
        for (const TitleItem& t : titles) {
            if (t.text.isEmpty()) {
                continue;
            }
            painter.setFont(t.font);
            painter.setPen(ColorFromArgb(t.argb));
            painter.drawText(plot, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, t.text);
        }
    }
    dirty = false;
    // The front image was built on the old layer, so the next copy has to be the whole image and
    // not just the old curves' places.
    frontMatches = false;
}

// Predicts what a paint would change without rendering. It works in scratch vectors of its own,
// because ink and the waves' points must go on describing the frame already in the front image:
// RenderFrame erases by ink, and the getters return the points.
QRegion CWaveWnd::DataRegion() {
    // The curves the front holds, and those the buffers make now.
    predictedInk = ink;
    const QRect bounds(0, 0, width, height);
    const int count = waveCount;
    for (int i = 0; i < count; ++i) {
        WaveRecord& w = waves[static_cast<size_t>(i)];
        if (!w.visible) {
            continue;
        }
        predictedPoints.clear();  // BuildPoints appends
        predictedAbove.clear();
        w.buffer.BuildPoints(plotRect, yMin, yMax, predictedPoints, &predictedAbove);
        // The same cut as in RenderFrame, as is the choice of pen width below; if they differed,
        // the predicted region would not fit the curves drawn.
        std::erase_if(predictedPoints, [this](const QPoint& p) {
            return p.x() < plotRect.left || p.x() >= plotRect.right || p.y() < plotRect.top ||
                   p.y() >= plotRect.bottom;
        });
        const int penWidth = w.lineWidth > 0 ? w.lineWidth : lineWidth;
        AddInk(predictedPoints, penWidth, bounds, predictedInk);
        for (const QPoint& p : predictedAbove) {
            predictedInk.push_back(MarkRect(p, penWidth) & bounds);
        }
    }
    // Adds changes that an earlier frame made in the front image but no paint has yet copied to
    // the screen.
    return Bands(predictedInk) | unpainted;
}

// Bounds the arrow DrawMarks paints, outline included, so both must use the same s. For pen width
// 2, s is 4: the box spans x - 5 to x + 5 and y to y + 9, around an arrow from y + 2 to y + 9.
QRect CWaveWnd::MarkRect(const QPoint& p, int penWidth) {
    const int s = std::max(4, penWidth + 1);
    return QRect(p.x() - s - 1, p.y(), 2 * s + 3, 2 * s + 2);
}

void CWaveWnd::DrawMarks(QImage& image, const std::vector<QPoint>& points, QRgb color,
                         int penWidth) {
    if (points.empty()) {
        return;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Qt::white), 1));
    painter.setBrush(QColor::fromRgb(color));
    const int s = std::max(4, penWidth + 1);
    for (const QPoint& p : points) {
        // An arrow pointing up, just under the line held at the top: the value is beyond the
        // plot, not at its top.
        const QPointF tip(p.x() + 0.5, p.y() + penWidth / 2.0 + 1.0);
        // The half pen width in the tip cancels out in the base, which lies at p.y() + 2s + 1 for
        // any width; MarkRect's height depends on that.
        const QPointF shape[3] = {tip, tip + QPointF(-s, 2.0 * s - penWidth / 2.0),
                                  tip + QPointF(s, 2.0 * s - penWidth / 2.0)};
        painter.drawPolygon(shape, 3);
    }
}

// Gives one clipped rectangle per segment, and none for fewer than two points. For (10, 50) to
// (13, 40) with width 3 the reach is 3, so the rectangle covers columns 7 to 16 and rows 37 to 53.
void CWaveWnd::AddInk(const std::vector<QPoint>& points, int penWidth, const QRect& bounds,
                      std::vector<QRect>& out) {
    // CCurveRaster keeps each segment within half the width plus the edge ramp of its end points.
    const int reach = penWidth / 2 + 2;
    for (size_t k = 1; k < points.size(); ++k) {
        const QPoint& a = points[k - 1];
        const QPoint& b = points[k];
        const QRect r =
            QRect(QPoint(std::min(a.x(), b.x()) - reach, std::min(a.y(), b.y()) - reach),
                  QPoint(std::max(a.x(), b.x()) + reach, std::max(a.y(), b.y()) + reach)) &
            bounds;
        if (!r.isEmpty()) {
            out.push_back(r);
        }
    }
}

// A region of many overlapping rectangles is dear to build (tens of microseconds for a hundred),
// and each of its rectangles is a copy of its own; bands of rows keep it to a few rectangles that
// still leave out most of the plot's empty rows.
QRegion CWaveWnd::Bands(const std::vector<QRect>& rects) const {
    // Rounds up so that a last, shorter band covers the remaining rows: with bands of 8 rows, a
    // height of 100 gives 13 bands, the last of 4 rows.
    const int count = (height + kInkBandRows - 1) / kInkBandRows;
    if (count <= 0) {
        return {};
    }
    // Each band starts with left beyond right, which marks it as untouched; the first rectangle to
    // reach it replaces both limits.
    std::vector<std::pair<int, int>> reach(static_cast<size_t>(count), {width, -1});
    for (const QRect& r : rects) {
        // QRect's bottom and right are inclusive, hence the <= here and the + 1 in the band's
        // width below.
        for (int b = std::max(0, r.top() / kInkBandRows);
             b <= std::min(count - 1, r.bottom() / kInkBandRows); ++b) {
            auto& [left, right] = reach[static_cast<size_t>(b)];
            left = std::min(left, r.left());
            right = std::max(right, r.right());
        }
    }
    std::vector<QRect> bands;
    for (int b = 0; b < count; ++b) {
        const auto [left, right] = reach[static_cast<size_t>(b)];
        if (left > right) {
            continue;
        }
        const QRect band(left, b * kInkBandRows, right - left + 1,
                         std::min(kInkBandRows, height - b * kInkBandRows));
        // Rows of one width next to each other are one rectangle, as the region keeps them.
        if (!bands.empty() && bands.back().left() == band.left() &&
            bands.back().right() == band.right() && bands.back().bottom() + 1 == band.top()) {
            bands.back().setBottom(band.bottom());
        } else {
            bands.push_back(band);
        }
    }
    QRegion region;
    // setRects takes the list as it is and needs rectangles that do not overlap and are sorted
    // from the top. The loop over the bands, with one rectangle at most for each, provides that.
    region.setRects(bands.data(), static_cast<int>(bands.size()));
    return region;
}

// Brings the front image up to date and records the difference to the screen in unpainted. The
// order matters: static layer, points, removal of the old curves, new curves, and last the
// bookkeeping for paintEvent.
const QImage& CWaveWnd::RenderFrame() {
    if (frontImage.isNull() || backImage.isNull()) {
        return frontImage;
    }
    // Has to come before BuildPoints, because the rebuild may move plotRect.
    if (dirty) {
        RebuildStaticLayer();
    }
    // Cleared before the buffers are read, so data appended from now on asks for another paint.
    repaintPending = false;

    const int count = waveCount;
    for (int i = 0; i < count; ++i) {
        WaveRecord& w = waves[static_cast<size_t>(i)];
        w.points.clear();  // a hidden wave draws no points
        w.above.clear();
        if (!w.visible) {
            continue;
        }
        w.buffer.BuildPoints(plotRect, yMin, yMax, w.points, &w.above);
        std::erase_if(w.points, [this](const QPoint& p) {
            return p.x() < plotRect.left || p.x() >= plotRect.right || p.y() < plotRect.top ||
                   p.y() >= plotRect.bottom;
        });
    }

    // The whole static layer once; after that only where the last curves were, which is a small
    // part of the window: the copy of the whole image was as dear as drawing the curves.
    uchar* front = frontImage.bits();
    const uchar* back = backImage.constBits();
    // The last frame's rectangles become the list to erase, and the emptied other vector collects
    // the new ones, so both keep their storage from frame to frame.
    oldInk.swap(ink);
    ink.clear();
    // Remembered here because frontMatches is set below, while the bookkeeping at the end still
    // needs to know which copy was made.
    const bool whole = !frontMatches;
    if (whole) {
        std::memcpy(front, back, static_cast<size_t>(backImage.sizeInBytes()));
        frontMatches = true;
    } else {
        const auto stride = static_cast<size_t>(backImage.bytesPerLine());
        // The copies have no bounds check: the rectangles were clipped to the image when recorded,
        // and new images reset frontMatches, so rectangles from another size never get here.
        // Overlapping ones are merely copied twice.
        for (const QRect& r : oldInk) {
            const size_t offset = static_cast<size_t>(r.x()) * 4;
            const size_t bytes = static_cast<size_t>(r.width()) * 4;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                const size_t row = static_cast<size_t>(y) * stride + offset;
                std::memcpy(front + row, back + row, bytes);
            }
        }
    }

    // Starts after every old curve is gone; erasing and drawing wave by wave would cut holes into
    // curves just drawn. Higher waves end up on top.
    for (int i = 0; i < count; ++i) {
        const WaveRecord& w = waves[static_cast<size_t>(i)];
        if (w.visible) {
            const int penWidth = w.lineWidth > 0 ? w.lineWidth : lineWidth;
            CCurveRaster::Draw(frontImage, w.points, ColorFromColorRef(w.color).rgb() & 0xFFFFFF,
                               penWidth);
            AddInk(w.points, penWidth, frontImage.rect(), ink);
            DrawMarks(frontImage, w.above, ColorFromColorRef(w.color).rgb(), penWidth);
            for (const QPoint& p : w.above) {
                ink.push_back(MarkRect(p, penWidth) & frontImage.rect());
            }
        }
    }
    // The screen lacks the old curves' removal and the new curves until a paint copies them.
    if (whole) {
        unpainted = QRegion(frontImage.rect());
    } else {
        // The erase list has done its work, so it can hold old and new rectangles together. The
        // result is added to unpainted, not assigned, since an earlier frame may not have reached
        // the screen in full.
        oldInk.insert(oldInk.end(), ink.begin(), ink.end());
        unpainted |= Bands(oldInk);
    }
    return frontImage;
}

void CWaveWnd::paintEvent(QPaintEvent* event) {
    // Restarted by every paint, also one the window system asked for, so those count towards the
    // gap in ScheduleUpdate too.
    lastPaint.start();
    const QImage& frame = RenderFrame();
    if (frame.isNull()) {
        return;
    }
    // With the mouse at rest no move event comes, so the read-out is refreshed here to follow the
    // new samples.
    if (tipActive && tooltip != nullptr && tooltip->isVisible() && AnyReadout()) {
        UpdateReadout();
    }
    // New data repaints only the bands of rows its curves changed; the rest of the screen already
    // shows the same. Anything the front changed beyond what this paint covers (data that came
    // after the repaint was asked for) gets the next one.
    QPainter painter(this);
    for (const QRect& r : event->region()) {
        // Limits the copy to the image, as the event's region need not lie within it.
        const QRect area = r & frame.rect();
        painter.drawImage(area.topLeft(), frame, area);
    }
    unpainted -= event->region();
    if (!unpainted.isEmpty()) {
        ScheduleUpdate();  // held to the rate like any repaint for data
    }
}

// Compares with the stored size, so a resize event for the size Initialize has already used does
// not rebuild the images.
void CWaveWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize s = event->size();
    if (s.width() != width || s.height() != height) {
        width = s.width();
        height = s.height();
        RebuildBuffers();
    }
}

// Clamps an out-of-range axis to the nearest one, where the setters ignore it, because a reference
// has to be returned.
const CCoordinate& CWaveWnd::GetAxis(eWAVE_AXIS axis) const {
    return axes[std::clamp(static_cast<int>(axis), 0, 3)].coordinate;
}

// These are the points of the last rendered frame, so they can lag behind the buffer; a wave
// hidden in that frame has none.
std::vector<QPoint> CWaveWnd::GetWavePoints(int wave) const {
    if (wave < 0 || wave >= waveCount) {
        return {};
    }
    return waves[static_cast<size_t>(wave)].points;
}

std::vector<QPoint> CWaveWnd::GetOverRangePoints(int wave) const {
    if (wave < 0 || wave >= waveCount) {
        return {};
    }
    return waves[static_cast<size_t>(wave)].above;
}

// Reads the buffer directly, so it can already hold a newer frame than GetWavePoints describes.
std::vector<int16_t> CWaveWnd::GetWaveSamples(int wave) {
    if (wave < 0 || wave >= waveCount) {
        return {};
    }
    return waves[static_cast<size_t>(wave)].buffer.GetSamples();
}

QString CWaveWnd::GetReadoutText() const {
    return tooltip != nullptr ? tooltip->text() : QString();
}

bool CWaveWnd::IsReadoutShown() const {
    return tooltip != nullptr && tooltip->isVisible();
}

bool CWaveWnd::AnyReadout() const {
    const int count = waveCount;
    for (int i = 0; i < count; ++i) {
        if (waves[static_cast<size_t>(i)].readout) {
            return true;
        }
    }
    return false;
}

void CWaveWnd::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    if (!AnyReadout()) {
        return;
    }
    const QPoint p = event->position().toPoint();
    // Left and top belong to the plot, right and bottom do not, as everywhere with plotRect.
    const bool inPlot = p.x() >= plotRect.left && p.x() < plotRect.right && p.y() >= plotRect.top &&
                        p.y() < plotRect.bottom;
    if (!inPlot) {
        HideReadout();
        return;
    }
    if (p.x() == lastMouseX && p.y() == lastMouseY) {
        return;
    }
    // Kept in members because paintEvent calls UpdateReadout without a mouse event.
    lastMouseX = p.x();
    lastMouseY = p.y();
    UpdateReadout();
}

void CWaveWnd::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (AnyReadout() && tipActive) {
        HideReadout();
    }
}

void CWaveWnd::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A read-out left on screen after its chart is gone would point at nothing.
    HideReadout();
}

void CWaveWnd::HideReadout() {
    if (tooltip != nullptr) {
        tooltip->hide();
    }
    // Without this the next paint could go on treating the read-out as active.
    tipActive = 0;
}

// Picks the visible read-out wave whose curve is vertically nearest to the cursor at its column,
// formats that sample and places the label. It uses the stored mouse position, which callers must
// have set.
void CWaveWnd::UpdateReadout() {
    if (tooltip == nullptr) {
        return;
    }
    const int dx = lastMouseX - plotRect.left;
    const int dy = lastMouseY - plotRect.top;
    int best = -1;
    int bestIndex = 0;
    double bestValue = 0.0;
    // Distances within the plot are smaller than the window's height, so the first candidate there
    // is accepted.
    double bestDistance = static_cast<double>(height);
    const int count = waveCount;
    for (int i = 0; i < count; ++i) {
        WaveRecord& w = waves[static_cast<size_t>(i)];
        if (!w.visible || !w.readout) {
            continue;
        }
        int k = 0;
        double v = 0.0;
        double y = 0.0;
        // Strictly closer only: a tie keeps the lower wave.
        if (w.buffer.SampleAt(plotRect, yMin, yMax, dx, &k, &v, &y) &&
            std::fabs(dy - y) < bestDistance) {
            best = i;
            bestIndex = k;
            bestValue = v;
            bestDistance = std::fabs(dy - y);
        }
    }
    if (best < 0) {
        return;
    }
    QString text;
    if (readoutFormatter) {
        // The sample under the cursor is the same for every wave: they share the sample count.
        std::vector<double> values(static_cast<size_t>(count),
                                   std::numeric_limits<double>::quiet_NaN());
        // The vector is indexed by wave number, and NaN stands for a wave without a value, such as
        // a hidden one. A visible wave is included even when its own read-out is off.
        for (int i = 0; i < count; ++i) {
            WaveRecord& w = waves[static_cast<size_t>(i)];
            int k = 0;
            double v = 0.0;
            if (w.visible && w.buffer.SampleAt(plotRect, yMin, yMax, dx, &k, &v, nullptr) &&
                k == bestIndex) {
                values[static_cast<size_t>(i)] = v;
            }
        }
        text = readoutFormatter(bestIndex, values);
    } else {
        // QString's printf formats numbers in the C locale whatever the process locale is.
        text = QString::asprintf(waves[static_cast<size_t>(best)].readoutFormat.constData(),
                                 bestIndex, bestValue);
    }
    if (tooltip->text() != text) {
        tooltip->setText(text);
        // The size must fit the new text before the screen limits below use the label's width and
        // height.
        tooltip->adjustSize();
    }
    tipActive = 1;
    QPoint at = mapToGlobal(QPoint(lastMouseX, lastMouseY)) + kReadoutOffset;
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // Pushes the label back onto the screen: with the area ending at 1919 and a label 200
        // wide, a cursor at 1900 asks for 1914 and gets 1719.
        at.setX(std::min(at.x(), area.right() - tooltip->width()));
        at.setY(std::min(at.y(), area.bottom() - tooltip->height()));
    }
    tooltip->move(at);
    // Shown after the move, so it does not appear at its former place first.
    if (!tooltip->isVisible()) {
        tooltip->show();
    }
}
