// SPDX-License-Identifier: MIT
#pragma once

#include <QComboBox>
#include <QFontMetrics>
#include <QString>

// A drop-down list of port names for a narrow place: the closed box shows the whole name when it
// fits, else the parts that tell ports apart — the kernel name and the end of a stable name (the
// adapter's serial number and interface) whole, cut in the middle — never a cut-off beginning
// that two adapters share; the full name is its tooltip. The open list is as wide as its longest
// name and shows each port's description (the item's tooltip role) on a second line.
class CPortComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CPortComboBox(QWidget* parent = nullptr);

    // What the closed box shows of text in width pixels. A name followed by a stable name in
    // parentheses ("/dev/ttyUSB0  (usb-…)") keeps the first name and the stable name's end
    // whole, then the first name alone; where even that is too wide, its end.
    static QString ClosedText(const QString& text, const QFontMetrics& metrics, int width);
    // The closed box's text as it is painted now.
    QString DisplayedText() const;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TextRect() const;
    void UpdateToolTip();
};
