/*
 * Paints a checkable button as one of two images picked by the checked state. LoadIndicatorSkin
 * fills both images, and paintEvent paints a plain fill instead while the one it needs is null.
 */
#include "LampButton.h"

#include <QPainter>

#include "Resources.h"

CLampButton::CLampButton(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
}

void CLampButton::LoadIndicatorSkin(int fontSize) {
    Off = LoadPngResource(IDB_LAMP_GREEN);
    On = LoadPngResource(IDB_LAMP_RED);
    QFont f = font();
    if (fontSize > 0) {
        f.setPixelSize(fontSize);
    }
    setFont(f);
    update();
}

void CLampButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage& image = isChecked() ? On : Off;
    if (image.isNull()) {
        p.fillRect(rect(), isChecked() ? QColor(0xE6, 0x22, 0x22) : QColor(0x1E, 0xC8, 0x3C));
        return;
    }
    // A 40x40 image in a 100x20 button becomes 20x20, drawn at x 40, y 0.
    QSize target = image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect r((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(),
                  target.height());
    p.drawImage(r, image);
}
