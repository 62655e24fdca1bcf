// SPDX-License-Identifier: MIT
#pragma once

#include <QComboBox>
#include <QFontMetrics>
#include <QString>

// A drop-down list of port names for a narrow place: the closed box shows the whole name when it
// fits, else the part that tells ports apart (the end of the kernel name, "…ttyUSB1"), never a
// cut-off beginning that two adapters share; the full name is its tooltip, and the open list is
// as wide as its longest name.
class CPortComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CPortComboBox(QWidget* parent = nullptr);

    // What the closed box shows of text in width pixels. A name followed by a stable name in
    // parentheses ("/dev/ttyUSB0  (usb-…)") falls back to the first name.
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
