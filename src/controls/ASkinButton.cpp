// SPDX-License-Identifier: MIT
#include "controls/ASkinButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include "controls/ControlSupport.h"

namespace {

// Paints a button from one image per visual state and keeps a checked flag beside Qt's own down
// state. SetSkin stores copies of the images, ChooseImage picks one from the enabled, down,
// checked and hover states, and Render combines it with the caption in an off-screen frame that
// paintEvent copies to the screen. Mouse releases and the space key change the flag through
// SetCheck, which also clears the rest of a radio group. Colours are stored as numbers with red in
// the lowest byte.
uint32_t GdiFromColor(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

// Copies, or null for null.
kimg::Bitmap* CopyOrNull(kimg::Bitmap* source) {
    return source != nullptr ? Gdiplus_CopyBitmap(source) : nullptr;
}

}  // namespace

CASkinButton::CASkinButton(QWidget* parent, eSKIN_KIND kindValue)
    : QAbstractButton(parent),
      kind(kindValue),
      backgroundColor(GdiFromColor(QApplication::palette().color(QPalette::Window))),
      textColor(GdiFromColor(QApplication::palette().color(QPalette::ButtonText))) {
    UpdateCursor();
    // Tells Qt that each paint covers the whole widget. Render keeps that promise by filling the
    // frame before it draws any image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CASkinButton::UpdateCursor() {
    // The hand promises a click: a disabled button (the lamp) shows its parent's cursor.
    if (isEnabled()) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

CASkinButton::~CASkinButton() = default;

QSize CASkinButton::sizeHint() const {
    return {67, 61};
}

void CASkinButton::SetSkin(kimg::Bitmap* normal, kimg::Bitmap* pressed, kimg::Bitmap* hoverBmp,
                           kimg::Bitmap* disabled, kimg::Bitmap* disabledPressed,
                           kimg::Bitmap* background, int pointSize) {
    textRect = QRect();
    setFont(MakeControlFont(pointSize, this));
    hasSkinFont = true;
    textColor = 0xFFFFFF;

    if (normal != nullptr || pressed != nullptr || hoverBmp != nullptr || disabled != nullptr ||
        disabledPressed != nullptr) {
        normalImage.reset(CopyOrNull(normal));
        pressedImage.reset(CopyOrNull(pressed));
        hoverImage.reset(CopyOrNull(hoverBmp));
        disabledImage.reset(disabled != nullptr ? Gdiplus_CopyBitmap(disabled)
                            : normalImage       ? Gdiplus_Gray(normalImage.get())
                                                : nullptr);
        disabledPressedImage.reset(disabledPressed != nullptr ? Gdiplus_CopyBitmap(disabledPressed)
                                   : pressedImage             ? Gdiplus_Gray(pressedImage.get())
                                                              : nullptr);
        neutralImage.reset(disabledImage ? Gdiplus_Gray(disabledImage.get()) : nullptr);
    }
    backgroundImage.reset(CopyOrNull(background));
    backgroundColor = 0x3C322A;
    setText(QString());
    update();
}

void CASkinButton::SetCheck(bool check) {
    const bool value = check && kind != KIND_PUSH;
    if (value && kind == KIND_RADIO && parentWidget() != nullptr) {
        // The others are cleared before this button is marked, so a slot reacting to their signal
        // does not find two checked buttons. Only direct children of the same parent are searched.
        for (auto* other :
             parentWidget()->findChildren<CASkinButton*>(Qt::FindDirectChildrenOnly)) {
            if (other != this && other->groupId == groupId) {
                other->ClearFromGroup();
            }
        }
    }
    const bool changed = value != checked;
    // Stored before the signal goes out, so a slot that calls GetCheck reads the new value.
    checked = value;
    // The lamp is set with every report; the same state needs no new paint.
    if (changed) {
        update();
        emit CheckChanged(checked);
    }
}

void CASkinButton::SetNeutral(bool value) {
    if (value != neutral) {
        neutral = value;
        update();
    }
}

void CASkinButton::ClearFromGroup() {
    if (!checked) {
        return;
    }
    checked = false;
    // A button that is down uses the pressed image too, so clearing the flag alone could leave it
    // looking selected.
    setDown(false);
    update();
    emit CheckChanged(false);
}

const kimg::Bitmap* CASkinButton::ChooseImage() const {
    const bool selected = isDown() || checked;
    const kimg::Bitmap* chosen = nullptr;
    if (neutral && neutralImage) {
        chosen = neutralImage.get();
    } else if (!isEnabled()) {
        chosen = selected ? disabledPressedImage.get() : disabledImage.get();
    } else if (selected) {
        chosen = pressedImage.get();
    } else if (hover) {
        chosen = hoverImage.get();
    } else {
        chosen = normalImage.get();
    }
    if (chosen == nullptr || chosen->Image.isNull()) {
        chosen = normalImage ? normalImage.get() : backgroundImage.get();
    }
    return chosen;
}

QImage CASkinButton::Render() const {
    const QRect item = rect();
    // At the screen's pixel ratio, so the lamp stays sharp on a scaled screen.
    const qreal ratio = devicePixelRatioF();
    QImage frame(item.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(ColorFromGdi(backgroundColor));
    if (item.isEmpty()) {
        return frame;
    }
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (const kimg::Bitmap* image = ChooseImage(); image != nullptr && !image->Image.isNull()) {
        painter.drawImage(item, image->Image);
    }
    const QString caption = text();
    if (!caption.isEmpty()) {
        const QRect box = textRect.isEmpty() ? item : textRect;
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(font());
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        if (!isEnabled()) {
            painter.setPen(palette().color(QPalette::Highlight));
            painter.drawText(box, flags, caption);
            painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
            painter.drawText(box.translated(-1, -1), flags, caption);
        } else {
            painter.setPen(ColorFromGdi(textColor));
            painter.drawText(box, flags, caption);
        }
    }
    return frame;
}

void CASkinButton::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    screen.drawImage(0, 0, Render());
}

void CASkinButton::mousePressEvent(QMouseEvent* event) {
    // Only entering the button sets hover again, so after a click the hover image stays away until
    // the pointer has left and come back.
    hover = false;
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        pressing = true;
    }
}

void CASkinButton::mouseReleaseEvent(QMouseEvent* event) {
    // Needs a left press that began here and was not ended by losing focus. Releasing outside the
    // button changes nothing, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && pressing && kind != KIND_PUSH &&
        hitButton(event->position().toPoint())) {
        // Runs before the base class handles the release and emits clicked, so a click handler
        // already sees the new state.
        SetCheck(kind == KIND_CHECKBOX ? !checked : true);
    }
    if (event->button() == Qt::LeftButton) {
        pressing = false;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CASkinButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second click counts as a click of its own.
    mousePressEvent(event);
}

void CASkinButton::keyPressEvent(QKeyEvent* event) {
    // Without the auto-repeat test, holding the space bar would keep flipping a check box.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        if (kind == KIND_CHECKBOX) {
            SetCheck(!checked);
        } else if (kind == KIND_RADIO) {
            SetCheck(true);
        }
    }
    QAbstractButton::keyPressEvent(event);
}

void CASkinButton::enterEvent(QEnterEvent* event) {
    if (!pressing) {
        hover = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CASkinButton::leaveEvent(QEvent* event) {
    hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CASkinButton::focusOutEvent(QFocusEvent* event) {
    pressing = false;
    QAbstractButton::focusOutEvent(event);
}

void CASkinButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        UpdateCursor();
        update();
    }
    QAbstractButton::changeEvent(event);
}

kimg::Bitmap* LoadPngResource(int id) {
    return Gdiplus_LoadBitmapFromResourceW(nullptr, L"PNG", id);
}

int LoadIndicatorSkin(CASkinButton* button, int pointSize, const SkinImageLoader& loader) {
    if (button == nullptr) {
        return 0;
    }
    auto load = [&](int id) -> kimg::Bitmap* {
        kimg::Bitmap* bitmap = loader ? loader(id) : nullptr;
        // An image that did not decode is freed and treated as missing, so the other one can still
        // be used.
        if (bitmap != nullptr && !Gdiplus_BitmapOK(bitmap)) {
            Gdiplus_DeleteBitmap(bitmap);
            bitmap = nullptr;
        }
        return bitmap;
    };
    kimg::Bitmap* green = load(191);
    kimg::Bitmap* red = load(192);
    // Only the two disabled images are passed, as the lamp is never shown enabled. SetSkin copies
    // them, so the originals are deleted below.
    button->SetSkin(nullptr, nullptr, nullptr, green, red, nullptr, pointSize);
    const int loaded = green != nullptr && red != nullptr ? 1 : 0;
    Gdiplus_DeleteBitmap(green);
    Gdiplus_DeleteBitmap(red);
    return loaded;
}
