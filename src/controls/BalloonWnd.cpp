// SPDX-License-Identifier: MIT
#include "controls/BalloonWnd.h"

#include <QWindow>

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace {

// Shows a stack of messages in a frameless balloon that counts down and then fades away.
// ShowBalloon adds or refreshes a message, LayoutAndRender places the live ones and paints them
// into an image that also yields the window's mask, and paintEvent just copies that image. The
// countdown timer uses up the messages' time and, once none has any left, hands over to the fade
// timer, which hides the window and empties the list. The list is guarded by messagesLock; the
// timers, opacity and hover state are not. Create comes first, as it supplies the fonts and the
// owner window.
QRect ToQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The right and bottom edges are exclusive: a rectangle from 10 to 30 contains 10 to 29.
bool Contains(const RECT& r, QPoint p) {
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

// A text's extent as a calculating draw would report it: line breaks honoured, no wrapping.
QSize MeasureText(const QFont& font, const QString& text) {
    if (text.isEmpty()) {
        return {0, 0};
    }
    return QFontMetrics(font).boundingRect(QRect(), 0, text).size();
}

}  // namespace

// Keeps every pixel except those of the red key colour. A row of ten pixels in which only 3 to 6
// differ from the key adds one rectangle at x = 3, 4 wide and 1 high.
QRegion CreateRegionFromBitmap(const QImage& source) {
    if (source.isNull()) {
        return {};
    }
    // This format stores one QRgb per pixel, which the cast of each scan line below depends on.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    std::vector<QRect> runs;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            auto isKey = [&](int i) {
                return qRed(row[i]) == 255 && qGreen(row[i]) <= 16 && qBlue(row[i]) <= 16;
            };
            while (x < image.width() && isKey(x)) {
                ++x;
            }
            const int start = x;
            while (x < image.width() && !isKey(x)) {
                ++x;
            }
            // A row that ends in key pixels leaves start at the image width, and an empty run must
            // not be added.
            if (x > start) {
                runs.emplace_back(start, y, x - start, 1);
            }
        }
    }
    QRegion region;
    // Rows from the top, runs from the left: already the banded order setRects wants.
    region.setRects(runs.data(), static_cast<int>(runs.size()));
    return region;
}

CBalloonWnd::CBalloonWnd(ControlTimerFactory timers)
    // Input passes through to what lies under the balloon (it covers the next fields, and a
    // click meant for them must reach them); it stays above its own window, not above others.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    if (!timers) {
        timers = QtControlTimerFactory();
    }
    countdownTimer = timers([this] { OnCountdownTick(); });
    fadeTimer = timers([this] { OnFadeTick(); });
}

CBalloonWnd::~CBalloonWnd() {
    // The timer callbacks hold a bare this pointer, so neither may fire once destruction has
    // begun.
    StopTimers();
    if (ownerWindow) {
        ownerWindow->removeEventFilter(this);
    }
}

int CBalloonWnd::Create(QWidget* owner) {
    if (owner == nullptr) {
        return 0;
    }
    if (ownerWindow) {
        ownerWindow->removeEventFilter(this);
    }
    ownerWindow = owner->window();
    // Lets eventFilter notice when the owner's window is hidden and take the balloon down with it.
    ownerWindow->installEventFilter(this);
    // Does nothing while the owner has no native window yet; ShowBalloon tries again each time.
    FollowOwner();
    iconFontSmall = MakeControlFont(10, owner);
    iconFontLarge = MakeControlFont(14, owner);
    titleFont = MakeControlFont(14, owner);
    textFont = MakeControlFont(9, owner);
    return 1;
}

std::vector<CBalloonWnd::MessageView> CBalloonWnd::Messages() const {
    CAutoBaseLock lock(messagesLock);
    std::vector<MessageView> views;
    // Copies are returned, so the caller needs no lock. Messages that have run out but are still
    // listed appear with 0 remaining.
    for (const Message& m : messages) {
        views.push_back({m.title, m.text, m.icon, m.remaining, m.layout.iconRect,
                         m.layout.titleRect, m.layout.textRect});
    }
    return views;
}

void CBalloonWnd::FollowOwner() {
    // Kept above the owner's window by the window manager, as a tool window of that window.
    if (!ownerWindow || ownerWindow->windowHandle() == nullptr) {
        return;
    }
    // Asking for the id makes Qt create the native window; until then windowHandle returns null.
    winId();
    if (QWindow* own = windowHandle()) {
        own->setTransientParent(ownerWindow->windowHandle());
    }
}

void CBalloonWnd::StopTimers() {
    countdownTimer->Stop();
    fadeTimer->Stop();
}

void CBalloonWnd::SetOpacity(int value) {
    // The floating-point divisor matters: an integer division would turn every value below 255
    // into 0.
    setWindowOpacity(value / 255.0);
}

void CBalloonWnd::Dismiss() {
    StopTimers();
    hide();
    CAutoBaseLock lock(messagesLock);
    messages.clear();
}

void CBalloonWnd::ShowBalloon(QPoint screenPos, const QString& title, const QString& text,
                              int icon) {
    // Stops a countdown or fade left from earlier messages, so it cannot hide the balloon that is
    // about to appear.
    StopTimers();
    {
        CAutoBaseLock lock(messagesLock);
        // Title and text identify a message and the icon does not, so the same words with another
        // icon update the existing entry.
        auto found = std::find_if(messages.begin(), messages.end(), [&](const Message& m) {
            return m.title == title && m.text == text;
        });
        if (found != messages.end()) {
            // A repeated message is refreshed and moves to the top, where new ones go.
            Message refreshed = *found;
            refreshed.icon = icon;
            refreshed.remaining = showTime;
            // Erasing invalidates found, which is why the entry was copied first.
            messages.erase(found);
            messages.insert(messages.begin(), refreshed);
        } else {
            Message added;
            added.title = title;
            added.text = text;
            added.icon = icon;
            added.remaining = showTime;
            messages.insert(messages.begin(), added);
        }
    }
    move(screenPos);
    // LayoutAndRender takes messagesLock itself, so it is called after the block above has
    // released it.
    LayoutAndRender();

    // Showing and raising a window can move the keyboard focus. The guarded pointer becomes null
    // if the widget is destroyed in the meantime.
    QPointer<QWidget> focused = QApplication::focusWidget();
    FollowOwner();
    show();
    raise();
    if (focused && QApplication::focusWidget() != focused) {
        focused->setFocus(Qt::OtherFocusReason);
    }

    hovering = 0;
    alpha = 255;
    // Undoes the partial transparency of a fade that this call interrupted.
    SetOpacity(255);
    countdownTimer->Start(kCountdownPeriodMs);
}

// One message with a 100 x 20 title and a 150 x 15 text gets its title at y 32 to 54 and its text
// at y 56 to 73, with a right edge of 206. The next message would start at 73 + 8 = 81, and the
// size is 248 x 87.
QSize CBalloonWnd::LayoutBalloon(std::vector<BalloonLayoutItem>& items) {
    // The stem takes the top 20 pixels, which leaves 12 between the body's edge and the first
    // message.
    int y = 32;
    int maxRight = 0;
    for (BalloonLayoutItem& item : items) {
        const int tw = item.titleSize.width();
        const int th = item.titleSize.height();
        const int xw = item.textSize.width();
        const int xh = item.textSize.height();
        item.iconRect = {14, y, 44, y + 30};
        item.titleRect = {54, y, tw + 56, y + th + 2};
        item.textRect = {54, y + th + 4, xw + 56, y + th + xh + 6};
        maxRight = std::max({maxRight, item.titleRect.right, item.textRect.right});
        y = std::max({item.iconRect.bottom, item.titleRect.bottom, item.textRect.bottom}) + 8;
    }
    // Adds a right margin of 40 and rounds up to a multiple of 4: 206 + 40 = 246 becomes 248. The
    // close rectangle, from W - 30 to W - 10, fits in that margin.
    const int width = (maxRight + 40 + 3) / 4 * 4;
    return {width, y + 6};
}

void CBalloonWnd::LayoutAndRender() {
    QRegion shape;
    QSize size;
    {
        CAutoBaseLock lock(messagesLock);
        std::vector<BalloonLayoutItem> items;
        for (const Message& m : messages) {
            // A message with no time left stays in the list but takes up no room.
            if (m.remaining != 0) {
                items.push_back({MeasureText(titleFont, m.title), MeasureText(textFont, m.text)});
            }
        }
        size = LayoutBalloon(items);
        size_t next = 0;
        for (Message& m : messages) {
            if (m.remaining != 0) {
                // Tests the same condition as the loop that filled items, under the same lock, so
                // each message gets its own layout back.
                m.layout = items[next++];
            }
        }
        const int W = size.width();
        const int H = size.height();
        closeRect = {W - 30, 32, W - 10, 52};

        image = QImage(W, H, QImage::Format_RGB32);
        // Fills the image with the key colour, so whatever the outline does not cover is cut out
        // of the window.
        image.fill(QColor(255, 0, 0));
        QPainter painter(&image);
        // Smoothed edges would blend with the red, miss the key test and leave a coloured fringe
        // around the balloon.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        const QPoint stem[3] = {{20, 0}, {20, 20}, {40, 20}};
        painter.drawPolygon(stem, 3);
        painter.drawRoundedRect(QRect(0, 20, W - 1, H - 21), 7, 7);
        // Joins stem and body.
        painter.setPen(QPen(Qt::white, 1));
        painter.drawLine(20, 20, 39, 20);
        painter.end();
        // Taken before icons and text are drawn, so no red pixel in the contents can punch a hole
        // in the window.
        shape = CreateRegionFromBitmap(image);

        painter.begin(&image);
        for (const Message& m : messages) {
            if (m.remaining == 0) {
                continue;
            }
            DrawIcon(painter, m.layout.iconRect, m.icon);
            painter.setPen(ColorFromGdi(0x993300));
            painter.setFont(titleFont);
            painter.drawText(ToQRect(m.layout.titleRect), Qt::AlignLeft | Qt::AlignTop, m.title);
            painter.setPen(Qt::black);
            painter.setFont(textFont);
            painter.drawText(ToQRect(m.layout.textRect), Qt::AlignLeft | Qt::AlignTop, m.text);
        }
    }
    setMask(shape);
    resize(size);
    update();
}

void CBalloonWnd::DrawIcon(QPainter& painter, const RECT& r, int icon) const {
    const QRect box = ToQRect(r);
    painter.save();
    // Smoothing is harmless here, because the mask has already been taken.
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Values three apart share a picture: 1 and 4, 2 and 5, 3 and 6. Other values draw nothing,
    // though the layout still reserves the icon's column.
    switch (icon) {
        case 1:
        case 4:
            painter.setPen(QPen(ColorFromGdi(0x8C4E00), 1));
            painter.setBrush(ColorFromGdi(0xD77800));
            // A one-pixel outline reaches one pixel past the given size, so the ellipse is shrunk
            // to stay inside the box.
            painter.drawEllipse(box.adjusted(0, 0, -1, -1));
            painter.setPen(Qt::white);
            painter.setFont(iconFontLarge);
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("i"));
            break;
        case 2:
        case 5: {
            painter.setPen(QPen(ColorFromGdi(0x00B9FF), 1));
            painter.setBrush(ColorFromGdi(0x00E1FC));
            const QPoint triangle[3] = {{(r.left + r.right) / 2, r.top},
                                        {r.left, r.bottom - 1},
                                        {r.right - 1, r.bottom - 1}};
            painter.drawPolygon(triangle, 3);
            painter.setPen(Qt::black);
            painter.setFont(iconFontSmall);
            painter.drawText(box.adjusted(0, 0, 0, -1),
                             Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                             QStringLiteral("!"));
            break;
        }
        case 3:
        case 6:
            painter.setPen(QPen(ColorFromGdi(0x1326A5), 1));
            painter.setBrush(ColorFromGdi(0x173AF0));
            painter.drawEllipse(box.adjusted(0, 0, -1, -1));
            painter.setPen(QPen(Qt::white, 2));
            painter.drawLine(r.left + 8, r.top + 8, r.right - 8, r.bottom - 8);
            painter.drawLine(r.left + 8, r.bottom - 8, r.right - 8, r.top + 8);
            break;
        default:
            break;
    }
    painter.restore();
}

void CBalloonWnd::paintEvent(QPaintEvent*) {
    if (image.isNull()) {
        return;
    }
    // No close button is drawn: the balloon takes no clicks, it goes by itself.
    const QImage& frame = image;
    QPainter screen(this);
    screen.drawImage(0, 0, frame);
}

void CBalloonWnd::OnCountdownTick() {
    bool alive = false;
    bool expiredNow = false;
    {
        CAutoBaseLock lock(messagesLock);
        for (Message& m : messages) {
            // A message with one period or less left runs out now. If the period were 100, a
            // message with 250 left would go 150, 50, 0.
            if (m.remaining > kCountdownPeriodMs) {
                m.remaining -= kCountdownPeriodMs;
                alive = true;
            } else if (m.remaining != 0) {
                m.remaining = 0;
                expiredNow = true;
            }
        }
    }
    if (!alive) {
        countdownTimer->Stop();
        alpha = 255;
        // The last messages are not laid out again, so their picture stays visible while the
        // window fades.
        fadeTimer->Start(kFadePeriodMs);
    } else if (expiredNow) {
        // Other messages are still running, so the balloon is redrawn at once without those that
        // just ran out.
        LayoutAndRender();
    }
}

void CBalloonWnd::OnFadeTick() {
    alpha -= kFadeStep;
    if (alpha <= 0) {
        alpha = 0;
        fadeTimer->Stop();
        hide();
        CAutoBaseLock lock(messagesLock);
        // Emptied only once the window is hidden; the next balloon then starts with a fresh list.
        messages.clear();
        return;
    }
    SetOpacity(alpha);
}

void CBalloonWnd::OnMouseOver(QPoint pos) {
    // The first move over the balloon halts both timers and restores full opacity, even in the
    // middle of a fade.
    if (!hovering && alpha > 0) {
        StopTimers();
        alpha = 255;
        SetOpacity(255);
        hovering = 1;
    }
    const int hot = Contains(closeRect, pos) ? 1 : 0;
    if (hot != closeHot) {
        closeHot = hot;
        update();
    }
}

void CBalloonWnd::enterEvent(QEnterEvent* event) {
    OnMouseOver(event->position().toPoint());
    QWidget::enterEvent(event);
}

void CBalloonWnd::mouseMoveEvent(QMouseEvent* event) {
    OnMouseOver(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void CBalloonWnd::leaveEvent(QEvent* event) {
    if (hovering) {
        hovering = 0;
        {
            CAutoBaseLock lock(messagesLock);
            for (Message& m : messages) {
                // Raises short times without cutting long ones: 500 becomes 2000, while 5000
                // stays.
                m.remaining = std::max(m.remaining, 2000);
            }
        }
        countdownTimer->Start(kCountdownPeriodMs);
    }
    if (closeHot) {
        closeHot = 0;
        update();
    }
    QWidget::leaveEvent(event);
}

void CBalloonWnd::mousePressEvent(QMouseEvent* event) {
    raise();
    QWidget::mousePressEvent(event);
}

void CBalloonWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && Contains(closeRect, event->position().toPoint())) {
        Dismiss();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CBalloonWnd::focusOutEvent(QFocusEvent* event) {
    if (fadeOnFocusLoss) {
        countdownTimer->Stop();
        alpha = 255;
        // The rendered image is kept, so the fade still shows the old contents although the list
        // is emptied here.
        fadeTimer->Start(kFadePeriodMs);
        CAutoBaseLock lock(messagesLock);
        messages.clear();
    }
    QWidget::focusOutEvent(event);
}

bool CBalloonWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ownerWindow && event->type() == QEvent::Hide && isVisible()) {
        Dismiss();
    }
    // The event is only observed, so the owner's window still handles its own hiding.
    return QWidget::eventFilter(watched, event);
}
