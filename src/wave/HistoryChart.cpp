// SPDX-License-Identifier: MIT
#include "wave/HistoryChart.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include "platform/common/TimeUtil.h"

namespace {

// Paints a scrolling history of presence samples as three stacked panes, distance, energy and a
// state band, and shows a read-out beside the cursor. Layout derives Plot and Panes from the
// widget's size and font and has to run before anything is painted or looked up. Each paint or
// look-up reads Clock once, takes a snapshot of History for that moment and places samples through
// XOf, with now at the right edge. Mouse moves store CursorX and fill the tip from ReadoutAt,
// while a timer repaints the chart as long as it is shown.
constexpr QRgb kBack = 0xFF3C322A;  // the slate of the gate charts
constexpr QRgb kPlotBack = 0xFF000000;
constexpr QRgb kGrid = 0xFF303030;
constexpr QRgb kText = 0xFFFFFFFF;
constexpr int kRepaintMs = 250;
constexpr int kTimeLabelStepS = 60;
// A report stands for this long at most: a longer gap (a stop, a lost link) shows as no data,
// never as the last state carried on.
constexpr int64_t kHoldMs = 2000;
constexpr QRgb kOnsetColor = 0xFFFFC83C;
// The read-out names an onset's gates when the cursor is this close to its mark.
constexpr int kOnsetReachPx = 4;

}  // namespace

CHistoryChart::CHistoryChart(const CPresenceHistory& history, QWidget* parent)
    : QWidget(parent),
      History(history),
      Clock([] { return static_cast<int64_t>(MS_GetTime()); }),
      WallClock([] { return QDateTime::currentDateTime(); }) {
    // Without tracking, Qt sends move events only while a button is held and the read-out would
    // not follow the cursor.
    setMouseTracking(true);
    // Qt then skips erasing the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
    Ticker.setInterval(kRepaintMs);
    connect(&Ticker, &QTimer::timeout, this, [this] { update(); });
    // The tip is a window of its own, so it can reach past the chart's edges; as a child of the
    // chart it is deleted with it.
    Tip = new QLabel(this, Qt::ToolTip);
    // Showing the tip must not take the focus from the window in use, nor may the tip catch the
    // mouse events meant for the chart.
    Tip->setAttribute(Qt::WA_ShowWithoutActivating);
    Tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    Tip->setForegroundRole(QPalette::ToolTipText);
    Tip->setBackgroundRole(QPalette::ToolTipBase);
    Tip->setAutoFillBackground(true);
    Tip->setFrameStyle(QFrame::Box | QFrame::Plain);
    Tip->setMargin(3);
    Tip->hide();
}

void CHistoryChart::SetTexts(const HistoryChartTexts& texts) {
    Texts = texts;
    Layout();
    update();
}

QColor CHistoryChart::StateColor(int state) {
    switch (state) {
        case 0:
            return QColor(0x28, 0x28, 0x28);
        case 1:
            return QColor(0xE0, 0x30, 0x30);
        case 2:
            return QColor(0x30, 0x80, 0xE0);
        case 3:
            return QColor(0xC0, 0x40, 0xC0);
        // Any state outside 0 to 3 still gets a visible colour, so its time is not mistaken for a
        // gap in the data.
        default:
            return QColor(0x80, 0x80, 0x80);
    }
}

void CHistoryChart::Layout() {
    const QFontMetrics fm(font());
    const int left = fm.horizontalAdvance(QStringLiteral("100.0")) + 10;
    const int right = 10;
    const int top = fm.height() + 6;
    const int bottom = 2 * fm.height() + 8;  // seconds ago, and the clock time under it
    // The lower limits keep the plot's width above zero, which SampleAt divides by, even when the
    // margins take up the whole widget.
    Plot = QRect(left, top, std::max(width() - left - right, 10),
                 std::max(height() - top - bottom, 30));
    const int gap = fm.height() + 4;  // each pane below the first has its title above it
    const int usable = std::max(Plot.height() - 2 * gap, 30);
    // An eighth goes to the state band and the two value panes share the rest: of 260 usable
    // pixels the band gets 32 and each pane 114.
    const int band = std::max(usable / 8, 8);
    const int pane = (usable - band) / 2;
    Panes[0] = QRect(Plot.left(), Plot.top(), Plot.width(), pane);
    // QRect's bottom() is the last row inside the pane, hence the + 1 before the gap.
    Panes[1] = QRect(Plot.left(), Panes[0].bottom() + 1 + gap, Plot.width(), pane);
    Panes[2] = QRect(Plot.left(), Panes[1].bottom() + 1 + gap, Plot.width(), band);
}

void CHistoryChart::resizeEvent(QResizeEvent*) {
    Layout();
}

void CHistoryChart::showEvent(QShowEvent*) {
    Layout();
    Ticker.start();
}

void CHistoryChart::hideEvent(QHideEvent*) {
    Ticker.stop();
    // Being a separate window, the tip would stay on screen when the chart is hidden.
    Tip->hide();
}

double CHistoryChart::XOf(int64_t ms, int64_t now) const {
    // The age as a share of the span: with a span of 300 s and a plot 600 pixels wide, a sample 60
    // s old lies 120 pixels left of the edge. The result is not clamped, so callers deal with
    // places outside the plot.
    const double ago = static_cast<double>(now - ms) / static_cast<double>(History.Span());
    return Plot.right() + 1 - ago * Plot.width();
}

void CHistoryChart::paintEvent(QPaintEvent*) {
    // One moment for the whole paint, so curves, band, grid and marks line up.
    const int64_t now = Clock();
    const std::vector<PresenceSample> samples = History.Snapshot(now);
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kBack));
    const QFontMetrics fm(font());
    p.setFont(font());

    // Distance range: whole metres above the farthest distance shown, at least 3 m.
    int maxCm = 0;
    for (const PresenceSample& s : samples) {
        maxCm = std::max({maxCm, int(s.MovingDistance), int(s.MotionlessDistance)});
    }
    // Whole-metre grid lines up to 6 m; above that four lines on a multiple of 4 m.
    double distanceTop = std::max(3.0, std::ceil(maxCm / 100.0));
    if (distanceTop > 6.0) {
        distanceTop = std::ceil(distanceTop / 4.0) * 4.0;
    }
    const int distanceSteps = distanceTop <= 6.0 ? static_cast<int>(distanceTop) : 4;

    auto paneTitle = [&](const QRect& pane, const QString& title, bool legend) {
        p.setPen(QColor::fromRgba(kText));
        const int y = pane.top() - 4;
        p.drawText(pane.left(), y, title);
        if (legend) {
            int x = pane.right() - fm.horizontalAdvance(Texts.Moving + Texts.Motionless) - 40;
            for (const auto& [text, color] : {std::pair{Texts.Moving, kMovingColor},
                                              std::pair{Texts.Motionless, kMotionlessColor}}) {
                p.fillRect(x, y - fm.ascent() / 2 - 1, 12, 3, QColor::fromRgba(color));
                p.drawText(x + 16, y, text);
                x += 16 + fm.horizontalAdvance(text) + 12;
            }
        }
    };
    auto valueAxis = [&](const QRect& pane, double top, int steps, int decimals) {
        // This fill covers the whole pane, so the axes have to be drawn before the time grid and
        // the curves.
        p.fillRect(pane, QColor::fromRgba(kPlotBack));
        for (int i = 0; i <= steps; ++i) {
            // Multiplying before dividing puts step 0 exactly on the pane's last row and the top
            // step on its first, the same scale the curves use.
            const int y = pane.bottom() - i * (pane.height() - 1) / steps;
            p.setPen(QColor::fromRgba(kGrid));
            p.drawLine(pane.left(), y, pane.right(), y);
            p.setPen(QColor::fromRgba(kText));
            const QString label = QString::number(top * i / steps, 'f', decimals);
            p.drawText(QRect(0, y - fm.height() / 2, pane.left() - 4, fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, label);
        }
    };
    paneTitle(Panes[0], Texts.Distance, true);
    paneTitle(Panes[1], Texts.Energy, false);
    paneTitle(Panes[2], Texts.Presence, false);
    // What the band's colours mean, on its title's line.
    {
        int x = Panes[2].right();
        const int y = Panes[2].top() - 4;
        // Laid out from the right edge leftwards, so state 3 is placed first and the row reads 0
        // to 3.
        for (int state = 3; state >= 0; --state) {
            const QString& name = Texts.States[static_cast<size_t>(state)];
            x -= fm.horizontalAdvance(name);
            p.setPen(QColor::fromRgba(kText));
            p.drawText(x, y, name);
            x -= 16;
            p.fillRect(x, y - fm.ascent() + 1, 12, fm.ascent() - 2, StateColor(state));
            p.setPen(QColor::fromRgba(kGrid));
            // A one-pixel outline reaches one pixel past the given size, so 11 wide frames the
            // 12-pixel swatch exactly.
            p.drawRect(x, y - fm.ascent() + 1, 11, fm.ascent() - 3);
            x -= 14;
        }
    }
    valueAxis(Panes[0], distanceTop, distanceSteps, 0);
    valueAxis(Panes[1], 100.0, 4, 0);
    p.fillRect(Panes[2], QColor::fromRgba(kPlotBack));

    // Time grid and labels, seconds ago, every minute.
    const int spanS = static_cast<int>(History.Span() / 1000);
    p.setPen(QColor::fromRgba(kText));
    for (int ago = 0; ago <= spanS; ago += kTimeLabelStepS) {
        // An age of 0 maps to one pixel past the plot, so that line is moved back onto the last
        // column.
        const int x = static_cast<int>(std::lround(XOf(now - ago * 1000LL, now))) - (ago == 0);
        for (const QRect& pane : Panes) {
            p.setPen(QColor::fromRgba(kGrid));
            p.drawLine(x, pane.top(), x, pane.bottom());
        }
        p.setPen(QColor::fromRgba(kText));
        const QString label =
            ago == 0 ? QStringLiteral("0 ") + Texts.SecondsAgo : QString::number(ago);
        const int w = fm.horizontalAdvance(label);
        // Labels are centred on their line but kept inside the widget, so those at both ends are
        // not cut.
        const int lx = std::clamp(x - w / 2, 0, width() - w);
        p.drawText(lx, Panes[2].bottom() + fm.ascent() + 4, label);
        const QString clock = ClockLabel(ago);
        const int cw = fm.horizontalAdvance(clock);
        p.drawText(std::clamp(x - cw / 2, 0, width() - cw),
                   Panes[2].bottom() + fm.height() + fm.ascent() + 4, clock);
    }

    if (samples.empty()) {
        p.setPen(QColor::fromRgba(kText));
        p.drawText(Panes[0], Qt::AlignCenter, Texts.Empty);
    }

    // The presence band: each sample's state until the next sample.
    for (size_t i = 0; i < samples.size(); ++i) {
        // A sample older than the span can still be in force at the left edge, so its bar starts
        // there.
        const double x0 = std::max<double>(XOf(samples[i].Ms, now), Plot.left());
        // The last sample runs up to now. With samples at 0 and 5000 ms the first bar ends at 2000
        // and the rest stays black.
        const int64_t until =
            std::min(i + 1 < samples.size() ? samples[i + 1].Ms : now, samples[i].Ms + kHoldMs);
        const double x1 = XOf(until, now);
        if (x1 <= x0) {
            continue;
        }
        // At least one pixel wide, so a very short state does not vanish.
        p.fillRect(QRectF(x0, Panes[2].top(), std::max(x1 - x0, 1.0), Panes[2].height()),
                   StateColor(samples[i].State));
    }

    p.setRenderHint(QPainter::Antialiasing);
    auto curve = [&](const QRect& pane, double top, auto value, QRgb color) {
        QPainterPath path;
        int64_t last = 0;
        bool started = false;
        for (const PresenceSample& s : samples) {
            const double x = XOf(s.Ms, now);
            // Values above the pane's top run along its upper edge instead of leaving it.
            const double v = std::clamp(value(s) / top, 0.0, 1.0);
            const double y = pane.bottom() - v * (pane.height() - 1);
            // A longer gap starts a new stroke, by the same limit as the band: samples 2000 ms
            // apart are joined, 2001 ms apart are not.
            if (!started || s.Ms - last > kHoldMs) {
                path.moveTo(x, y);
                started = true;
            } else {
                path.lineTo(x, y);
            }
            last = s.Ms;
        }
        p.save();
        // Points left of the plot stay in the path so that the line enters at the right slope; the
        // clip keeps them off the axis labels. save and restore limit the clip to this curve.
        p.setClipRect(pane);
        p.setPen(QPen(QColor::fromRgba(color), 1.5));
        p.drawPath(path);
        p.restore();
    };
    // Motionless is drawn first in both panes, so the moving curve lies on top where they meet.
    curve(
        Panes[0], distanceTop, [](const PresenceSample& s) { return s.MotionlessDistance / 100.0; },
        kMotionlessColor);
    curve(
        Panes[0], distanceTop, [](const PresenceSample& s) { return s.MovingDistance / 100.0; },
        kMovingColor);
    curve(
        Panes[1], 100.0, [](const PresenceSample& s) { return double(s.MotionlessEnergy); },
        kMotionlessColor);
    curve(
        Panes[1], 100.0, [](const PresenceSample& s) { return double(s.MovingEnergy); },
        kMovingColor);

    // Each presence onset: a tick across the panes and a notch above the presence band.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (size_t i = 0; i < samples.size(); ++i) {
        // An onset is judged against the sample before it; the first sample has none and passes
        // null.
        if (!IsOnset(samples[i], i > 0 ? &samples[i - 1] : nullptr)) {
            continue;
        }
        const int x = static_cast<int>(std::lround(XOf(samples[i].Ms, now)));
        if (x < Plot.left() || x > Plot.right()) {
            continue;
        }
        p.setPen(QPen(QColor::fromRgba(kOnsetColor), 1, Qt::DotLine));
        p.drawLine(x, Panes[0].top(), x, Panes[2].bottom());
        const QPoint notch[3] = {QPoint(x - 4, Panes[2].top() - 7),
                                 QPoint(x + 4, Panes[2].top() - 7), QPoint(x, Panes[2].top() - 1)};
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kOnsetColor));
        p.drawPolygon(notch, 3);
        p.setBrush(Qt::NoBrush);
    }

    // CursorX is -1 while the pointer is off the plot, which is always left of Plot.left() because
    // of the axis margin.
    if (CursorX >= Plot.left() && CursorX <= Plot.right()) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(255, 255, 255, 160), 1, Qt::DashLine));
        for (const QRect& pane : Panes) {
            p.drawLine(CursorX, pane.top(), CursorX, pane.bottom());
        }
    }
}

QString CHistoryChart::ClockLabel(int agoSeconds) const {
    return WallClock().addSecs(-agoSeconds).toString(QStringLiteral("HH:mm:ss"));
}

// The result points into the caller's vector and is valid only as long as that vector lives
// unchanged.
const PresenceSample* CHistoryChart::SampleAt(int x, const std::vector<PresenceSample>& samples,
                                              int64_t now) const {
    if (samples.empty() || x < Plot.left() || x > Plot.right()) {
        return nullptr;
    }
    // The sample in force at that time: the last one at or before it.
    const double ago = (Plot.right() + 1 - x) / static_cast<double>(Plot.width());
    const auto at = now - static_cast<int64_t>(ago * static_cast<double>(History.Span()));
    // Needs the samples in ascending order of Ms. It finds the first one later than the given
    // time, so the one before it is in force; with samples at 1000 and 2000, a time of exactly
    // 2000 picks the second.
    auto it = std::upper_bound(samples.begin(), samples.end(), at,
                               [](int64_t t, const PresenceSample& s) { return t < s.Ms; });
    // The test for begin comes first because there is no element before it. A sample past its hold
    // time counts as no data, as in the band.
    if (it == samples.begin() || at - std::prev(it)->Ms > kHoldMs) {
        return nullptr;
    }
    return &*std::prev(it);
}

QString CHistoryChart::ReadoutAt(int x) const {
    const int64_t now = Clock();
    const std::vector<PresenceSample> samples = History.Snapshot(now);
    const PresenceSample* s = SampleAt(x, samples, now);
    if (s == nullptr) {
        // An empty text tells mouseMoveEvent to hide the tip.
        return {};
    }
    // A state without a name is shown as its number, which also keeps the index inside the list.
    const QString state =
        s->State < Texts.States.size() ? Texts.States[s->State] : QString::number(s->State);
    // Over an onset's mark, the gates that set it off.
    QString onset;
    // The loop runs to the end, so when several marks are within reach the latest one is named.
    for (size_t i = 0; i < samples.size(); ++i) {
        if (IsOnset(samples[i], i > 0 ? &samples[i - 1] : nullptr) &&
            std::abs(XOf(samples[i].Ms, now) - x) <= kOnsetReachPx) {
            onset = QStringLiteral("\n") + OnsetText(samples[i]);
        }
    }
    // All six values go in with a single arg call, so a percent sign inside a state name is not
    // taken for a marker. The onset text is appended afterwards for the same reason.
    return QString(Texts.Readout)
               .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
               .arg(QString::number(static_cast<double>(now - s->Ms) / 1000.0, 'f', 1), state,
                    QString::number(s->MovingDistance / 100.0, 'f', 2),
                    QString::number(s->MovingEnergy),
                    QString::number(s->MotionlessDistance / 100.0, 'f', 2),
                    QString::number(s->MotionlessEnergy)) +
           onset;
}

std::vector<int> CHistoryChart::OnsetMarks() const {
    const int64_t now = Clock();
    const std::vector<PresenceSample> samples = History.Snapshot(now);
    std::vector<int> marks;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (IsOnset(samples[i], i > 0 ? &samples[i - 1] : nullptr)) {
            // The same place and limits as for the painted ticks; keep both in step, or the marks
            // reported differ from those seen.
            const int x = static_cast<int>(std::lround(XOf(samples[i].Ms, now)));
            if (x >= Plot.left() && x <= Plot.right()) {
                marks.push_back(x);
            }
        }
    }
    return marks;
}

QString CHistoryChart::OnsetText(const PresenceSample& s) const {
    QStringList lines;
    // An unset callback and one that returns nothing end in the same message.
    const std::optional<TriggerThresholds> t = Thresholds ? Thresholds() : std::nullopt;
    if (s.Gates == 0) {
        lines << Texts.NoGateEnergies;
    } else if (!t) {
        lines << Texts.NoThresholds;
    } else {
        // Only the first Gates entries are used. Gates must not exceed the size of the arrays, or
        // the copy reads past their end.
        const std::vector<uint16_t> moving(s.MovingGates.begin(), s.MovingGates.begin() + s.Gates);
        const std::vector<uint16_t> still(s.MotionlessGates.begin(),
                                          s.MotionlessGates.begin() + s.Gates);
        std::vector<GateCrossing> crossings;
        // Moving gates are searched before motionless ones and one list receives both, which sets
        // the order of the lines.
        FindCrossings(moving, t->Moving, t->FarthestMovingGate, false, crossings);
        FindCrossings(still, t->Motionless, t->FarthestMotionlessGate, true, crossings);
        for (const GateCrossing& c : crossings) {
            // Each arg fills the lowest-numbered marker still left, so the order here is fixed by
            // the text: kind, gate, energy, threshold, margin.
            lines << QString(Texts.Crossing)
                         .arg(c.Motionless ? Texts.Motionless : Texts.Moving)
                         .arg(c.Gate)
                         .arg(c.Energy)
                         .arg(c.Threshold)
                         .arg(c.Margin());
        }
        if (crossings.empty()) {
            lines << Texts.NoCrossing;
        }
    }
    return QString(Texts.Onset).arg(lines.join(QLatin1Char('\n')));
}

QString CHistoryChart::ReadoutText() const {
    // Hiding the tip does not clear its text, so this can return an old read-out; IsReadoutShown
    // tells whether it is on screen.
    return Tip->text();
}

bool CHistoryChart::IsReadoutShown() const {
    return Tip->isVisible();
}

void CHistoryChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    CursorX = Plot.contains(pos) ? pos.x() : -1;
    const QString text = CursorX >= 0 ? ReadoutAt(CursorX) : QString();
    if (text.isEmpty()) {
        Tip->hide();
    } else {
        // An unchanged text skips the resize. A new one is sized at once, because the placement
        // below reads the tip's width and height.
        if (Tip->text() != text) {
            Tip->setText(text);
            Tip->adjustSize();
        }
        // Beside the cursor, on whichever side keeps it over the chart.
        QPoint place = pos + QPoint(14, 14);
        // In a chart 800 wide, a tip of 150 at pointer 700 would end at 864, so it moves to the
        // left side and starts at 536.
        if (place.x() + Tip->width() > width()) {
            place.setX(pos.x() - 14 - Tip->width());
        }
        if (place.y() + Tip->height() > height()) {
            place.setY(pos.y() - 14 - Tip->height());
        }
        // A separate window is placed in screen coordinates, not in those of the chart.
        Tip->move(mapToGlobal(place));
        Tip->show();
    }
    // Moves the cursor line at once instead of waiting for the next timer tick.
    update();
}

void CHistoryChart::leaveEvent(QEvent*) {
    // Without this reset the dashed line would stay where the pointer left the chart.
    CursorX = -1;
    Tip->hide();
    update();
}
