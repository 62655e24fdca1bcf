// SPDX-License-Identifier: MIT
#include "controls/PortComboBox.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace {

const QString kEllipsis(QChar(0x2026));

// text with its middle cut so that it fits width, keeping text from keep on whole and as much
// of the beginning as there is room for; empty when the kept end alone does not fit.
QString ElideBefore(const QString& text, qsizetype keep, const QFontMetrics& metrics, int width) {
    const QString tail = text.mid(keep);
    if (metrics.horizontalAdvance(kEllipsis + tail) > width) {
        return {};
    }
    qsizetype head = keep;
    while (head > 0 && metrics.horizontalAdvance(text.left(head) + kEllipsis + tail) > width) {
        --head;
    }
    return text.left(head) + kEllipsis + tail;
}

// Where the part of a stable name begins that differs between two adapters of one kind: the
// serial number after the last '_' ("usb-Maker_Product_SERIAL-if00-port0"), or the last path
// component.
qsizetype DistinctEnd(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype underscore = name.lastIndexOf(QLatin1Char('_'));
    return underscore > slash ? underscore + 1 : slash + 1;
}

// The delegate of the open list: the port's name, and its description below in a dimmer colour.
class CPortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString description = index.data(Qt::ToolTipRole).toString();
        if (description.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString name = item.text;
        item.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        const QRect text =
            style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(2, 0, -2, 0);
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::Text;
        const int line = option.fontMetrics.height();
        painter->save();
        painter->setPen(option.palette.color(role));
        painter->drawText(QRect(text.left(), text.top(), text.width(), line),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        QColor dim = option.palette.color(role);
        dim.setAlphaF(0.7F);
        painter->setPen(dim);
        painter->drawText(QRect(text.left(), text.top() + line, text.width(), line),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(description, Qt::ElideRight, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString description = index.data(Qt::ToolTipRole).toString();
        if (!description.isEmpty()) {
            size.setHeight(size.height() + option.fontMetrics.height());
            size.setWidth(
                std::max(size.width(), option.fontMetrics.horizontalAdvance(description) + 8));
        }
        return size;
    }
};

}  // namespace

CPortComboBox::CPortComboBox(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new CPortItemDelegate(this));
    connect(this, &QComboBox::currentIndexChanged, this, [this] { UpdateToolTip(); });
    connect(model(), &QAbstractItemModel::dataChanged, this, [this] { UpdateToolTip(); });
}

QString CPortComboBox::ClosedText(const QString& text, const QFontMetrics& metrics, int width) {
    width = std::max(width, 0);
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    const qsizetype open = text.indexOf(QStringLiteral("  ("));
    const QString name = open > 0 ? text.left(open) : text;
    if (open > 0 && text.endsWith(QLatin1Char(')'))) {
        const QString stable = text.mid(open + 3);
        const QString base = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
        for (const QString& head : {name + QStringLiteral("  ("), base + QStringLiteral(" (")}) {
            const QString shown =
                ElideBefore(head + stable, head.size() + DistinctEnd(stable), metrics, width);
            // The head stays whole: only the stable name's shared beginning is cut.
            if (!shown.isEmpty() && shown.startsWith(head)) {
                return shown;
            }
        }
        if (metrics.horizontalAdvance(name) <= width) {
            return name;
        }
    } else if (name.contains(QStringLiteral("/by-id/"))) {
        const QString shown = ElideBefore(name, DistinctEnd(name), metrics, width);
        if (!shown.isEmpty()) {
            return shown;
        }
    }
    // Ports differ at the end of their names: cut the beginning.
    return metrics.elidedText(name, Qt::ElideLeft, width);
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
    const QFontMetrics metrics = view()->fontMetrics();
    for (int i = 0; i < count(); ++i) {
        widest = std::max({widest, metrics.horizontalAdvance(itemText(i)),
                           metrics.horizontalAdvance(itemData(i, Qt::ToolTipRole).toString())});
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
