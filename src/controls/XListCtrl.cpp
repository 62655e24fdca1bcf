// SPDX-License-Identifier: MIT
#include "controls/XListCtrl.h"

#include <QTextLayout>

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "controls/ControlSupport.h"

// ---- the in-place editor ----

CXListCtrlEdit::CXListCtrlEdit(QWidget* parent) : CDigitalEdit(parent) {
    setFrame(true);
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    // Stays hidden until BeginEdit places it over a cell.
    hide();
}

void CXListCtrlEdit::SetListener(IXListCtrlEditListener* listener, intptr_t context) {
    editListener = listener;
    editContext = context;
}

// Opens the editor over one cell. The row and column are kept because CommitEdit asks for them
// when the edit ends.
void CXListCtrlEdit::BeginEdit(int row, int column, const QRect& rect, const QString& value) {
    editRow = row;
    editColumn = column;
    // Clears what an earlier Enter or Escape may have left set if no focus loss followed it.
    ending = false;
    setGeometry(rect);
    setText(value);
    // Drops a change still pending from an earlier edit, so that leaving the cell untouched runs
    // no check.
    DiscardModified();
    show();
    raise();
    setFocus(Qt::MouseFocusReason);
    // Puts the cursor behind the text without selecting it.
    end(false);
}

// Ends the edit without storing. With the change discarded, a focus loss caused by hiding runs no
// check, and while ending is set it is not reported to the listener.
void CXListCtrlEdit::CancelEdit() {
    DiscardModified();
    ending = true;
    hide();
    ending = false;
}

void CXListCtrlEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        // The limits hold for what Enter stores as much as for a focus loss.
        RunCheck();
        if (editListener != nullptr) {
            editListener->OnEditReturn(editContext);
        }
        ending = true;
        // The focus first: hidden while focused, the editor would pass the focus on and move
        // the list's current cell.
        ReturnFocusToList();
        hide();
        return;
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        DiscardModified();
        ending = true;
        ReturnFocusToList();
        hide();
        return;
    }
    CDigitalEdit::keyPressEvent(event);
}

// The keyboard goes on in the list where the edit ended, not in the dialog's next control.
void CXListCtrlEdit::ReturnFocusToList() {
    QWidget* viewport = parentWidget();
    if (QWidget* list = viewport != nullptr ? viewport->parentWidget() : nullptr) {
        list->setFocus(Qt::OtherFocusReason);
    }
}

void CXListCtrlEdit::focusOutEvent(QFocusEvent* event) {
    // The base class goes first: it may replace the text by a limit, and the listener must see the
    // corrected text.
    CDigitalEdit::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason) {
        return;
    }
    // Reports only a focus loss that itself ends the edit; after Enter, Escape or CancelEdit the
    // flag is set and nothing is stored here.
    if (!ending && isVisible() && editListener != nullptr) {
        editListener->OnEditKillFocus(editContext);
    }
    // The flag covers a single focus loss.
    ending = false;
    if (isVisible()) {
        hide();
    }
}

// ---- the header ----

CXHeaderCtrl::CXHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
}

// A positive height is fixed on the widget and also reported by sizeHint, so the table's layout
// and the header agree.
void CXHeaderCtrl::SetHeaderHeight(int height) {
    fixedHeight = height;
    if (height > 0) {
        setFixedHeight(height);
    }
    updateGeometry();
}

QSize CXHeaderCtrl::sizeHint() const {
    QSize hint = QHeaderView::sizeHint();
    if (fixedHeight > 0) {
        hint.setHeight(fixedHeight);
    }
    return hint;
}

// Breaks a label into the lines that fit the box. SectionTextRect and paintEvent take the same
// margins off a section, so both describe the same text area.
QStringList CXHeaderCtrl::LayOutLabel(const QString& label, const QFont& font, const QSize& box) {
    const QFontMetrics metrics(font);
    const int width = std::max(box.width(), 1);
    // A box 40 pixels high with a line spacing of 16 has room for 2 lines; even a very low box
    // gets one.
    const int maxLines = std::max(1, box.height() / std::max(metrics.lineSpacing(), 1));
    QStringList lines;
    QString text = label;
    text.remove(u'\r');
    for (const QString& paragraph : text.split(u'\n')) {
        // Wrapped at spaces first, anywhere (as Chinese text wraps) when a word is too long.
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line's start and length are read, as it decides
            // where the line breaks.
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (paragraph.isEmpty()) {
            lines << QString();
        }
    }
    if (lines.size() > maxLines) {
        // What does not fit goes into the last line, cut with an ellipsis.
        QStringList rest = lines.mid(maxLines - 1);
        // With room for 2 lines out of 4, the first stays, and the other three are joined by
        // spaces to form the second.
        lines = lines.mid(0, maxLines - 1);
        lines << metrics.elidedText(rest.join(u' '), Qt::ElideRight, width);
    }
    return lines;
}

QRect CXHeaderCtrl::SectionTextRect(int logical) const {
    return QRect(sectionViewportPosition(logical), 0, sectionSize(logical), height())
        .adjusted(kTextMargin, 0, -kTextMargin, 0);
}

// Draws the whole header itself: background, labels and separators section by section, then a
// frame around all visible columns.
void CXHeaderCtrl::paintEvent(QPaintEvent* event) {
    const QRect clip = event->rect();
    // Painted off-screen and copied in one step, so resizing does not flicker.
    QImage memory(clip.size(), QImage::Format_ARGB32_Premultiplied);
    memory.fill(palette().color(QPalette::Button));
    QPainter painter(&memory);
    // The image begins at the corner of the clip; shifting the painter lets everything below use
    // viewport coordinates.
    painter.translate(-clip.topLeft());
    painter.setFont(font());
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    const int last = count() - 1;
    int total = 0;
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical)) {
            continue;
        }
        const QRect item(sectionViewportPosition(logical), 0, sectionSize(logical), height());
        // Measured before the clip test, because the frame needs the right edge of all visible
        // columns, also of those not repainted now.
        total = std::max(total, item.right() + 1);
        if (!item.intersects(clip)) {
            continue;
        }
        QString label =
            model() != nullptr ? model()->headerData(logical, orientation()).toString() : QString();
        label.remove(u'\r');
        const QVariant align =
            model() != nullptr ? model()->headerData(logical, orientation(), Qt::TextAlignmentRole)
                               : QVariant();
        // Only the horizontal part of the column's alignment is used; labels are centred
        // vertically, and also horizontally when the model names no alignment.
        const Qt::Alignment horizontal =
            align.isValid() ? (Qt::Alignment(align.toInt()) & Qt::AlignHorizontal_Mask)
                            : Qt::AlignHCenter;
        const QRect textBox = item.adjusted(kTextMargin, 0, -kTextMargin, 0);
        const QStringList lines = LayOutLabel(label, painter.font(), textBox.size());
        painter.setPen(QColor(0, 0, 255));
        painter.drawText(textBox, static_cast<int>(horizontal | Qt::AlignVCenter),
                         lines.join(u'\n'));
        // A dark line with a light one beside it makes a groove between columns. The last column
        // gets none, since the frame closes it.
        if (visual != last) {
            const int x = item.right();
            painter.setPen(shadow);
            painter.drawLine(x, 2, x, height() - 3);
            painter.setPen(light);
            painter.drawLine(x + 1, 2, x + 1, height() - 3);
        }
    }
    // Without a visible column there is nothing to frame.
    if (total > 0) {
        painter.setPen(light);
        painter.drawLine(0, 0, total, 0);
        painter.drawLine(0, 0, 0, height() - 1);
        painter.setPen(shadow);
        painter.drawLine(0, height() - 1, total, height() - 1);
        painter.drawLine(total, 0, total, height() - 1);
    }
    // The painter must let go of the image before the image is drawn to the screen.
    painter.end();
    QPainter screen(viewport());
    screen.drawImage(clip.topLeft(), memory);
}

// ---- cell painting ----

namespace {
// The item data role that holds a cell's note. SetItemMark writes it and the delegate paints it,
// apart from the cell's text.
constexpr int kMarkRole = Qt::UserRole + 1;
}  // namespace

// Paints a cell in layers: the row's stripe or the highlight, then the mark's background, the note
// at the right, and the value in what is left. Row state and geometry come from the owning list,
// which is also the delegate's parent and so deletes it.
class CXListCtrlDelegate : public QStyledItemDelegate {
public:
    explicit CXListCtrlDelegate(CXListCtrl* list) : QStyledItemDelegate(list), owner(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const int column = index.column();
        QRect box;
        // Uses the list's own rectangle instead of option.rect, so that painting, hit testing and
        // the editor agree about where a cell lies.
        if (!owner->GetCellRect(row, column, box)) {
            return;
        }
        // Leaves a border of one pixel around the cell unpainted by the fills below.
        box.adjust(1, 1, -1, -1);
        const bool even = row % 2 == 0;
        QColor text = ColorFromGdi(even ? CXListCtrl::kEvenText : CXListCtrl::kOddText);
        const QColor back = ColorFromGdi(even ? CXListCtrl::kEvenBack : CXListCtrl::kOddBack);
        // A disabled row keeps its stripe and changes only the text colour.
        if (!owner->IsItemEnabled(row)) {
            text = owner->palette().color(QPalette::Disabled, QPalette::Text);
        }
        const bool fullRow = owner->selectionBehavior() == QAbstractItemView::SelectRows;
        // The highlight shows only while the list itself has the focus, so it disappears while the
        // editor has it. Unless whole rows are selected, only column 0 is highlighted.
        const bool highlighted = (option.state & QStyle::State_Selected) && owner->hasFocus() &&
                                 (fullRow || column == 0);
        painter->save();
        painter->fillRect(box, highlighted ? owner->palette().color(QPalette::Highlight) : back);
        // Room beside the text; a very narrow cell keeps what little it has.
        if (box.width() > 4) {
            box.adjust(2, 0, -2, 0);
        }
        const QTableWidgetItem* head = owner->horizontalHeaderItem(column);
        const Qt::Alignment horizontal =
            head != nullptr ? (Qt::Alignment(head->textAlignment()) & Qt::AlignHorizontal_Mask)
                            : Qt::AlignLeft;
        const QString note = index.data(kMarkRole).toString();
        if (!note.isEmpty() && !highlighted) {
            // The adjustment takes back the text's inset, so the mark's colour reaches as far as
            // the stripe did.
            painter->fillRect(box.adjusted(-2, 0, 2, 0), ColorFromGdi(CXListCtrl::kMarkBack));
        }
        if (!note.isEmpty()) {
            // The note sits at the right end in a smaller face; the value keeps the rest.
            QFont small = option.font;
            // Four fifths of the cell's point size but at least 5: a 10 point cell gets an 8 point
            // note.
            small.setPointSizeF(std::max(small.pointSizeF() * 0.8, 5.0));
            painter->setFont(small);
            painter->setPen(highlighted ? owner->palette().color(QPalette::HighlightedText)
                                        : ColorFromGdi(CXListCtrl::kMarkNote));
            const int noteWidth = QFontMetrics(small).horizontalAdvance(note);
            // A note that needs half of the cell or more is left out. In a box of 100 pixels a
            // note of 30 is drawn and leaves 100 - 30 - 2 = 68 for the value; a note of 60 is not
            // drawn.
            if (noteWidth < box.width() / 2) {
                painter->drawText(box, static_cast<int>(Qt::AlignRight | Qt::AlignVCenter), note);
                box.setRight(box.right() - noteWidth - 2);
            }
        }
        painter->setPen(highlighted ? owner->palette().color(QPalette::HighlightedText) : text);
        // The value of a marked cell is bold, even when its note had no room.
        painter->setFont(note.isEmpty() ? option.font : [&] {
            QFont bold = option.font;
            bold.setBold(true);
            return bold;
        }());
        const QString value = index.data(Qt::DisplayRole).toString();
        const QString shown = option.fontMetrics.elidedText(value, Qt::ElideRight, box.width());
        painter->drawText(box, static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine,
                          shown);
        painter->restore();
    }

private:
    CXListCtrl* owner;
};

// ---- the list ----

CXListCtrl::CXListCtrl(QWidget* parent) : QTableWidget(parent) {
    header = new CXHeaderCtrl(this);
    setHorizontalHeader(header);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Switches off Qt's own cell editors; editing goes through StartEdit and the single editor
    // below.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setWordWrap(false);
    setItemDelegate(new CXListCtrlDelegate(this));
    // A child of the viewport, because the cell rectangles handed to it are in viewport
    // coordinates.
    editor = new CXListCtrlEdit(viewport());
    editor->SetListener(this, 0);
}

CXListCtrl::~CXListCtrl() {
    // The editor must not report a focus loss into a list that is going away.
    editor->SetListener(nullptr, 0);
}

void CXListCtrl::SetListener(IXListCtrlListener* value, intptr_t context) {
    listener = value;
    listenerContext = context;
}

// A position out of range appends the column. Columns belong before rows: InsertItem gives a row
// as many records as there are columns at that time, and a cell without a record cannot be made
// editable.
void CXListCtrl::InsertColumn(int column, const QString& text, int width) {
    if (column < 0 || column > columnCount()) {
        column = columnCount();
    }
    insertColumn(column);
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    setHorizontalHeaderItem(column, item);
    setColumnWidth(column, width);
}

// A negative row is refused with -1 and one beyond the end is appended; the result is the row
// really used.
int CXListCtrl::InsertItem(int row, const QString& text) {
    if (row < 0) {
        return -1;
    }
    if (row > rowCount()) {
        row = rowCount();
    }
    insertRow(row);
    for (int c = 0; c < columnCount(); ++c) {
        auto* item = new QTableWidgetItem(c == 0 ? text : QString());
        // Without ItemIsEditable, since Qt is not to edit these cells itself.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, c, item);
    }
    // Inserted at the same index as the table row, so that records[row] keeps describing that row
    // and later rows move along.
    records.insert(records.begin() + row, std::vector<CellRecord>(columnCount()));
    return row;
}

bool CXListCtrl::SetItemText(int row, int column, const QString& text) {
    if (!RowInRange(row) || !ColumnInRange(column)) {
        return false;
    }
    QTableWidgetItem* cell = item(row, column);
    // A cell can lack an item, for example in a column inserted after the row; it is created on
    // first use.
    if (cell == nullptr) {
        cell = new QTableWidgetItem();
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, column, cell);
    }
    cell->setText(text);
    UpdateSubItem(row, column);
    return true;
}

QString CXListCtrl::GetItemText(int row, int column) const {
    const QTableWidgetItem* cell =
        RowInRange(row) && ColumnInRange(column) ? item(row, column) : nullptr;
    return cell != nullptr ? cell->text() : QString();
}

// The state of a whole row is kept in the record of its first column. The Qt item flags stay as
// they are, so a disabled row can still be selected; it is painted grey and does not open the
// editor on a double click.
bool CXListCtrl::SetItemEnabled(int row, bool enabled) {
    if (!RowInRange(row) || records[row].empty()) {
        return false;
    }
    records[row][0].enabled = enabled ? 1 : 0;
    // The text colour changes in the entire row, so each of its cells is repainted.
    for (int c = 0; c < columnCount(); ++c) {
        UpdateSubItem(row, c);
    }
    return true;
}

bool CXListCtrl::IsItemEnabled(int row) const {
    // A row without records counts as enabled.
    return !RowInRange(row) || records[row].empty() || records[row][0].enabled != 0;
}

// Does nothing for a cell without a record.
void CXListCtrl::SetItemEditable(int row, int column, bool editable) {
    if (!RowInRange(row) || !ColumnInRange(column) ||
        column >= static_cast<int>(records[row].size())) {
        return;
    }
    records[row][column].editable = editable ? 1 : 0;
}

bool CXListCtrl::IsItemEditable(int row, int column) const {
    return RowInRange(row) && ColumnInRange(column) &&
           column < static_cast<int>(records[row].size()) && records[row][column].editable != 0;
}

void CXListCtrl::DeleteAllItems() {
    // An edit of a row that is about to vanish is dropped, not stored elsewhere.
    if (editor->isVisible()) {
        editor->CancelEdit();
    }
    records.clear();
    // Removes the rows but keeps the columns and their header.
    setRowCount(0);
}

void CXListCtrl::UpdateSubItem(int row, int column) {
    QRect box;
    if (GetCellRect(row, column, box)) {
        viewport()->update(box);
    }
}

// The one source of cell geometry, in viewport coordinates. It leaves rect untouched and returns
// false when the cell does not exist.
bool CXListCtrl::GetCellRect(int row, int column, QRect& rect) const {
    if (!RowInRange(row) || !ColumnInRange(column)) {
        return false;
    }
    rect = visualRect(model()->index(row, column));
    if (column == 0 && columnCount() >= 2) {
        // The first column ends where column 1 begins: if that is at 80, the right edge is 79, as
        // QRect counts its last pixel.
        rect.setRight(columnViewportPosition(1) - 1);
    }
    return true;
}

// Finds the row by height alone and then the column. A point to the right of the last column
// therefore gives a valid row with column -1, and callers that need a cell must test both.
void CXListCtrl::HitTestCell(QPoint pos, int& row, int& column, QRect& rect) const {
    row = -1;
    column = -1;
    rect = QRect();
    for (int r = 0; r < rowCount(); ++r) {
        if (rowViewportPosition(r) <= pos.y() && pos.y() < rowViewportPosition(r) + rowHeight(r)) {
            row = r;
            break;
        }
    }
    if (row < 0) {
        return;
    }
    for (int c = 0; c < columnCount(); ++c) {
        QRect box;
        if (GetCellRect(row, c, box) && box.contains(pos)) {
            column = c;
            rect = box;
            return;
        }
    }
}

void CXListCtrl::SetRowHeight(int height) {
    if (height <= 0) {
        return;
    }
    // Lowered first, because the header does not go below its minimum section size and would hold
    // a small height at it.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

// At most the first 79 characters; an empty cell gives an empty text, for which viewportEvent
// hides the tip.
QString CXListCtrl::CellToolTip(int row, int column) const {
    return GetItemText(row, column).left(79);
}

// Opens the editor only with the listener's consent: without a listener, or when OnBeginEdit
// returns 0, nothing is shown.
bool CXListCtrl::StartEdit(int row, int column) {
    if (listener == nullptr) {
        return false;
    }
    QString text = GetItemText(row, column);
    if (listener->OnBeginEdit(listenerContext, row, column, text) == 0) {
        return false;
    }
    QRect box;
    // Asked for after the listener has run, so the rectangle fits the table as the listener left
    // it.
    if (!GetCellRect(row, column, box)) {
        return false;
    }
    editor->BeginEdit(row, column, box, text);
    return true;
}

// Offers the editor's text to the listener, which learns through separate calls whether Enter or a
// focus loss ended the edit. A return of 0 refuses the text, and the cell keeps its old one.
void CXListCtrl::CommitEdit(bool byReturn) {
    const int row = editor->GetRow();
    const int column = editor->GetColumn();
    QString text = editor->text();
    if (listener == nullptr) {
        return;
    }
    const int accepted = byReturn ? listener->OnEndEditReturn(listenerContext, row, column, text)
                                  : listener->OnEndEdit(listenerContext, row, column, text);
    if (accepted != 0) {
        // A mark belongs to the old value and goes when the value changes; storing the same text
        // again keeps it. The comparison has to come before SetItemText overwrites the cell.
        if (text != GetItemText(row, column)) {
            SetItemMark(row, column, QString());
        }
        SetItemText(row, column, text);
    }
}

// An empty note removes the mark.
bool CXListCtrl::SetItemMark(int row, int column, const QString& note) {
    if (!RowInRange(row) || !ColumnInRange(column)) {
        return false;
    }
    // The mark is stored in the item, so a cell without one gets an empty item first.
    if (item(row, column) == nullptr) {
        SetItemText(row, column, QString());
    }
    item(row, column)->setData(kMarkRole, note.isEmpty() ? QVariant() : QVariant(note));
    UpdateSubItem(row, column);
    return true;
}

QString CXListCtrl::GetItemMark(int row, int column) const {
    const QTableWidgetItem* cell =
        RowInRange(row) && ColumnInRange(column) ? item(row, column) : nullptr;
    return cell != nullptr ? cell->data(kMarkRole).toString() : QString();
}

void CXListCtrl::ClearItemMarks() {
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            if (QTableWidgetItem* cell = item(row, column)) {
                cell->setData(kMarkRole, QVariant());
            }
        }
    }
    // One repaint for the whole view instead of one for each cell.
    viewport()->update();
}

void CXListCtrl::OnEditKillFocus(intptr_t) {
    CommitEdit(false);
}

void CXListCtrl::OnEditReturn(intptr_t) {
    CommitEdit(true);
}

void CXListCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    int row = -1;
    int column = -1;
    QRect box;
    HitTestCell(pos, row, column, box);
    if (row < 0) {
        // Clicking beside the rows ends an edit (hiding the editor commits it) and does
        // nothing else.
        if (editor->isVisible()) {
            // Taking the focus sends the editor through focusOutEvent while it is still visible,
            // which stores its text. The hide after it covers an editor that was open without
            // having the focus.
            setFocus(Qt::MouseFocusReason);
            editor->hide();
        }
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

// Starts an edit on an enabled, editable cell. The tests run from left to right, so the listener
// is asked only when the first two hold; if the edit does not start, the table handles the double
// click as usual.
void CXListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    int row = -1;
    int column = -1;
    QRect box;
    HitTestCell(pos, row, column, box);
    if (row < 0 || column < 0) {
        event->accept();
        return;
    }
    if (IsItemEnabled(row) && IsItemEditable(row, column) && StartEdit(row, column)) {
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

void CXListCtrl::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9 &&
                       (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == 0;
    if (key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter || digit) {
        event->accept();
        const int row = currentRow();
        if (!RowInRange(row) || !IsItemEnabled(row)) {
            return;
        }
        // The current column when it can be edited, else the row's first that can.
        int column = currentColumn();
        if (!ColumnInRange(column) || !IsItemEditable(row, column)) {
            column = -1;
            for (int c = 0; c < columnCount() && column < 0; ++c) {
                column = IsItemEditable(row, c) ? c : -1;
            }
        }
        if (column >= 0 && StartEdit(row, column) && digit) {
            editor->setText(event->text());
        }
        return;
    }
    QTableWidget::keyPressEvent(event);
}

bool CXListCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int row = -1;
        int column = -1;
        QRect box;
        HitTestCell(help->pos(), row, column, box);
        const QString tip = row >= 0 && column >= 0 ? CellToolTip(row, column) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // Passing the cell's rectangle makes Qt drop the tip as soon as the mouse leaves the
            // cell.
            QToolTip::showText(help->globalPos(), tip, viewport(), box);
        }
        // The event ends here, so the table does not show a tip of its own.
        return true;
    }
    return QTableWidget::viewportEvent(event);
}
