// SPDX-License-Identifier: MIT
#include "controls/PortComboBox.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

CPortComboBox::CPortComboBox(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, [this] { UpdateToolTip(); });
    connect(model(), &QAbstractItemModel::dataChanged, this, [this] { UpdateToolTip(); });
}

QString CPortComboBox::ClosedText(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    QString name = text;
    const qsizetype stable = name.indexOf(QStringLiteral("  ("));
    if (stable > 0) {
        name.truncate(stable);
    }
    // Ports differ at the end of their names: cut the beginning.
    return metrics.elidedText(name, Qt::ElideLeft, std::max(width, 0));
}

QRect CPortComboBox::TextRect() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws the label a pixel in from each side of the edit field (and clips at the
    // field): a text measured against the whole field loses its last pixels.
    return style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
        .adjusted(1, 0, -1, 0);
}

QString CPortComboBox::DisplayedText() const {
    return ClosedText(currentText(), fontMetrics(), TextRect().width());
}

void CPortComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = DisplayedText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void CPortComboBox::showPopup() {
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(i)));
    }
    // Room for the item's margins and a scroll bar beside the longest name.
    view()->setMinimumWidth(widest + 4 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                            style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
    QComboBox::showPopup();
}

void CPortComboBox::UpdateToolTip() {
    const int index = currentIndex();
    if (index < 0) {
        setToolTip(QString());
        return;
    }
    QString tip = itemText(index);
    const QString description = itemData(index, Qt::ToolTipRole).toString();
    if (!description.isEmpty()) {
        tip += QLatin1Char('\n') + description;
    }
    setToolTip(tip);
}
