// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

#include "controls/ControlSupport.h"
#include "kestro_imaging.h"
#include "platform/common/BaseThread.h"

// Every pixel that is not the key colour (red 255, green and blue at most 16), collected row by
// row as one-pixel-high runs. An empty region for a null image.
QRegion CreateRegionFromBitmap(const QImage& image);

// Placement of one message inside the balloon, from its measured title and text extents.
struct BalloonLayoutItem {
    QSize titleSize;
    QSize textSize;
    // Right and bottom are exclusive, as everywhere in the balloon's geometry.
    RECT iconRect{};
    RECT titleRect{};
    RECT textRect{};
};

// A speech-balloon popup under a field: stacked messages (newest on top), each with an icon, a
// title and a text. Messages expire after showTime in 500 ms steps; when the last one has gone
// the balloon fades out over 1.5 s. It never takes the keyboard focus.
class CBalloonWnd : public QWidget {
    Q_OBJECT

public:
    enum eBALLOON_ICON { ICON_NONE = 0, ICON_INFO = 1, ICON_WARNING = 2, ICON_ERROR = 3 };
    static constexpr int kCountdownTimer = 1;
    static constexpr int kFadeTimer = 2;
    static constexpr int kCountdownPeriodMs = 500;
    static constexpr int kFadePeriodMs = 100;
    static constexpr int kFadeStep = 17;

    // timers: where the countdown and fade timers come from; the default runs on QTimer.
    explicit CBalloonWnd(ControlTimerFactory timers = QtControlTimerFactory());
    ~CBalloonWnd() override;

    // Binds the balloon to the top-level window that holds owner (it hides with that window)
    // and makes the fonts. Non-zero on success; a null owner is refused.
    int Create(QWidget* owner);
    // Adds or refreshes a message and shows the balloon with its stem tip at screenPos.
    void ShowBalloon(QPoint screenPos, const QString& title, const QString& text, int icon);

    // Lays out the messages from their measured extents; returns the balloon's size.
    static QSize LayoutBalloon(std::vector<BalloonLayoutItem>& items);

    int showTime = 5000;      // ms a message is shown
    int fadeOnFocusLoss = 1;  // fade out when the balloon loses the focus

    // What the balloon holds, for its owner and for tests.
    struct MessageView {
        QString title;
        QString text;
        int icon = 0;
        int remaining = 0;
        RECT iconRect{};
        RECT titleRect{};
        RECT textRect{};
    };
    std::vector<MessageView> Messages() const;
    int Alpha() const { return alpha; }
    RECT CloseRect() const { return closeRect; }
    bool IsHovering() const { return hovering != 0; }
    // The rendered balloon without the close button.
    const QImage& Image() const { return image; }
    // Hides at once and forgets every message.
    void Dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Message {
        QString title;
        QString text;
        int icon = 0;
        BalloonLayoutItem layout;
        int remaining = 0;
    };

    void OnCountdownTick();
    void OnFadeTick();
    void FollowOwner();
    void StopTimers();
    void LayoutAndRender();
    void DrawIcon(QPainter& painter, const RECT& r, int icon) const;
    void SetOpacity(int value);
    void OnMouseOver(QPoint pos);

    QFont iconFontSmall;
    QFont iconFontLarge;
    QFont titleFont;
    QFont textFont;
    QImage image;
    int alpha = 255;
    std::vector<Message> messages;  // first = top
    mutable CBaseLock messagesLock;
    RECT closeRect{};
    int hovering = 0;
    int closeHot = 0;

    QPointer<QWidget> ownerWindow;
    std::unique_ptr<IControlTimer> countdownTimer;
    std::unique_ptr<IControlTimer> fadeTimer;
};
