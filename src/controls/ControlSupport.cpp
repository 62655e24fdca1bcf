// SPDX-License-Identifier: MIT
#include "controls/ControlSupport.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>

// Builds control fonts in pixels, wraps QTimer as the timer that controls are given, and lets the
// Enter keys click a push button. The font follows the vertical resolution of the reference
// widget's screen: 12 points give 16 pixels at 96 dpi and 24 at 144. The timer and key filter
// classes stay private, reached through a factory and an installing function.
QFont MakeControlFont(int pointSize, const QWidget* reference) {
    double dpi = 96.0;
    if (reference != nullptr && reference->screen() != nullptr) {
        dpi = reference->screen()->logicalDotsPerInchY();
    }
    QFont font(QString::fromUtf8(kControlFontFace));
    // Rounded like a multiply-divide; at least one pixel so that Qt accepts it.
    const int pixels = static_cast<int>(std::lround(pointSize * dpi / 72.0));
    font.setPixelSize(pixels > 0 ? pixels : 1);
    return font;
}

namespace {

class CQtControlTimer final : public IControlTimer {
public:
    explicit CQtControlTimer(std::function<void()> tick) {
        // The connection owns the callback and ends with Timer, so no tick comes after this object
        // is gone.
        QObject::connect(&Timer, &QTimer::timeout, [cb = std::move(tick)] { cb(); });
    }
    void Start(int periodMs) override { Timer.start(periodMs); }
    void Stop() override { Timer.stop(); }
    bool IsActive() const override { return Timer.isActive(); }

private:
    QTimer Timer;
};

}  // namespace

ControlTimerFactory QtControlTimerFactory() {
    return [](std::function<void()> tick) -> std::unique_ptr<IControlTimer> {
        return std::make_unique<CQtControlTimer>(std::move(tick));
    };
}

namespace {

class CEnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            auto* button = qobject_cast<QPushButton*>(watched);
            // Enter on the number pad carries KeypadModifier, so that one is masked out; with
            // Shift, Ctrl or Alt held the key passes on.
            if (button != nullptr && button->isEnabled() &&
                (key->modifiers() & ~Qt::KeypadModifier) == 0 &&
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                button->animateClick();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void PressOnEnter(QPushButton* button) {
    if (button != nullptr) {
        // The button is the filter's parent and deletes it.
        button->installEventFilter(new CEnterPresses(button));
    }
}
