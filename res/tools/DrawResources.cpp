// SPDX-License-Identifier: MIT
// Draws the program's own images into a folder: the presence lamps 191 (green) and 192 (red),
// 356 x 344 RGBA, and the window icon 128. Run it when a drawing changes and commit the PNGs:
//   kestro-draw-resources res/images

#include <cstdio>

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A glass lamp in a dark bezel on a transparent background; base is the lit colour.
QImage DrawLamp(QColor base) {
    QImage image(356, 344, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(178.0, 172.0);
    const double outer = 164.0;

    QLinearGradient bezel(0, centre.y() - outer, 0, centre.y() + outer);
    bezel.setColorAt(0.0, QColor(0x9A, 0xA3, 0xAD));
    bezel.setColorAt(0.5, QColor(0x4A, 0x52, 0x5C));
    bezel.setColorAt(1.0, QColor(0x22, 0x28, 0x30));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawEllipse(centre, outer, outer);
    p.setBrush(QColor(0x16, 0x1A, 0x20));
    p.drawEllipse(centre, outer - 14, outer - 14);

    const double glass = outer - 26;
    QRadialGradient body(centre + QPointF(-30, -40), glass * 1.25);
    body.setColorAt(0.0, base.lighter(170));
    body.setColorAt(0.45, base);
    body.setColorAt(1.0, base.darker(260));
    p.setBrush(body);
    p.drawEllipse(centre, glass, glass);

    // Highlight: a soft white crescent in the upper left.
    QPainterPath highlight;
    highlight.addEllipse(
        QRectF(centre.x() - glass * 0.70, centre.y() - glass * 0.85, glass * 1.2, glass * 0.8));
    QLinearGradient shine(0, centre.y() - glass * 0.85, 0, centre.y() - glass * 0.05);
    shine.setColorAt(0.0, QColor(255, 255, 255, 170));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawPath(highlight);
    p.end();
    return image;
}

// The icon: a radar sweep over range rings, in the chart colours.
QImage DrawIcon() {
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0x32, 0x2A));
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 40, 40);
    const QPointF origin(128, 214);
    QPen ring(QColor(0x00, 0xFF, 0x00), 8);
    ring.setCapStyle(Qt::RoundCap);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    for (int r = 50; r <= 170; r += 60) {
        p.drawArc(QRectF(origin.x() - r, origin.y() - r, 2.0 * r, 2.0 * r), 30 * 16, 120 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0x30, 0x30));
    p.drawEllipse(QPointF(150, 96), 18, 18);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawEllipse(origin, 14, 14);
    p.end();
    return image;
}

bool Save(const QImage& image, const QDir& folder, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const bool ok = Save(DrawLamp(QColor(0x1E, 0xC8, 0x3C)), folder, "lamp_191_green.png") &&
                    Save(DrawLamp(QColor(0xE6, 0x22, 0x22)), folder, "lamp_192_red.png") &&
                    Save(DrawIcon(), folder, "icon_128.png");
    return ok ? 0 : 1;
}
