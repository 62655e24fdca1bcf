// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QColor>
#include <QFont>

class QWidget;

// The face every control asks for; the application installs substitutes for it at start-up.
inline constexpr const char* kControlFontFace = "黑体";

// A font of the given point size as a pixel height, pointSize x dots-per-inch / 72 rounded to
// the nearest pixel. The resolution is that of the widget's screen (96 without a widget).
QFont MakeControlFont(int pointSize, const QWidget* reference);

// GDI colour 0x00BBGGRR (red in the low byte; the high byte is ignored) as an opaque colour.
inline QColor ColorFromGdi(uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                  static_cast<int>((bgr >> 16) & 0xFFu));
}

// A periodic timer that a control starts and stops. Controls take a factory so that tests can
// drive their timing with a clock of their own instead of waiting.
class IControlTimer {
public:
    virtual ~IControlTimer() = default;
    // (Re)starts: the first tick comes one period from now.
    virtual void Start(int periodMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

using ControlTimerFactory = std::function<std::unique_ptr<IControlTimer>(std::function<void()>)>;

// The default factory: QTimer on the GUI thread's event loop.
ControlTimerFactory QtControlTimerFactory();

class QPushButton;
// Enter and Return press the button while it has the focus, as Space does; a button that is not
// the dialog's default would otherwise pass them on to the dialog.
void PressOnEnter(QPushButton* button);
