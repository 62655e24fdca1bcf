// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include <QHeaderView>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "controls/DigitalEdit.h"

class QComboBox;

// The owner's say in editing: whether a cell may be edited, and whether an edited text is
// stored. Every call receives first the context given with the listener.
class IXListCtrlListener {
public:
    virtual ~IXListCtrlListener() = default;
    // Cell kinds this program never creates; kept for the owner's sake and never called.
    virtual void OnButtonClicked(intptr_t /*context*/, int /*row*/, int /*column*/,
                                 uint64_t /*data*/) {}
    virtual void OnCheckBoxClicked(intptr_t /*context*/, int /*row*/, int /*column*/) {}
    // Non-zero: start editing with text (which may be changed).
    virtual int OnBeginEdit(intptr_t /*context*/, int /*row*/, int /*column*/, QString& /*text*/) {
        return 0;
    }
    // Non-zero: store text (which may be changed) in the cell. After a focus loss ...
    virtual int OnEndEdit(intptr_t /*context*/, int /*row*/, int /*column*/, QString& /*text*/) {
        return 0;
    }
    // ... and after Enter.
    virtual int OnEndEditReturn(intptr_t /*context*/, int /*row*/, int /*column*/,
                                QString& /*text*/) {
        return 0;
    }
    virtual int OnBeginComboBox(intptr_t /*context*/, int /*row*/, int /*column*/,
                                QString& /*text*/, QComboBox* /*list*/) {
        return 0;
    }
    virtual int OnComboBoxSelected(intptr_t /*context*/, int /*row*/, int /*column*/, int /*index*/,
                                   QString& /*text*/) {
        return 0;
    }
};

// How an in-place edit ended.
class IXListCtrlEditListener {
public:
    virtual ~IXListCtrlEditListener() = default;
    // The editor lost the focus without Enter or Escape.
    virtual void OnEditKillFocus(intptr_t context) = 0;
    // Enter was pressed in the editor.
    virtual void OnEditReturn(intptr_t context) = 0;
};

// The in-place cell editor: a numeric edit that ends on Enter (commit), Escape (discard) or
// focus loss (commit).
class CXListCtrlEdit : public CDigitalEdit {
    Q_OBJECT

public:
    explicit CXListCtrlEdit(QWidget* parent = nullptr);

    void SetListener(IXListCtrlEditListener* listener, intptr_t context);
    // Opens the editor over a cell with a text; it takes the focus.
    void BeginEdit(int row, int column, const QRect& rect, const QString& text);
    // Hides the editor and drops its text.
    void CancelEdit();
    int GetRow() const { return editRow; }
    int GetColumn() const { return editColumn; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ReturnFocusToList();

private:
    IXListCtrlEditListener* editListener = nullptr;
    intptr_t editContext = 0;
    bool ending = false;
    int editRow = -1;
    int editColumn = -1;
};

// The list's column header: blue text in items narrowed by a margin, line breaks honoured,
// dividers, a fixed height chosen by the owner.
class CXHeaderCtrl : public QHeaderView {
    Q_OBJECT

public:
    explicit CXHeaderCtrl(QWidget* parent = nullptr);
    // Pixels; 0 or less keeps the style's height. Set before the first layout.
    void SetHeaderHeight(int height);
    int GetHeaderHeight() const { return fixedHeight; }
    QSize sizeHint() const override;

    static constexpr int kTextMargin = 6;

    // The lines a label is drawn in within box: its own line breaks kept, long lines wrapped at
    // spaces (anywhere when a word is too long), an ellipsis only when the lines do not fit.
    static QStringList LayOutLabel(const QString& label, const QFont& font, const QSize& box);
    // Where a section's label goes, in header pixels.
    QRect SectionTextRect(int logical) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int fixedHeight = -1;
};

// A report list that paints every cell itself (alternating row colours, grey disabled rows)
// and lets the owner edit chosen cells in place with a numeric editor.
class CXListCtrl : public QTableWidget, public IXListCtrlEditListener {
    Q_OBJECT

public:
    explicit CXListCtrl(QWidget* parent = nullptr);
    ~CXListCtrl() override;

    void SetListener(IXListCtrlListener* listener, intptr_t context);

    // Inserts a centred column.
    void InsertColumn(int column, const QString& text, int width);
    // Inserts a row (at the end for an index past it) with the text of column 0; its cells are
    // enabled and not editable. The row index, or -1.
    int InsertItem(int row, const QString& text);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    bool SetItemEnabled(int row, bool enabled);
    bool IsItemEnabled(int row) const;
    void SetItemEditable(int row, int column, bool editable);
    bool IsItemEditable(int row, int column) const;
    void DeleteAllItems();
    int GetItemCount() const { return rowCount(); }
    void UpdateSubItem(int row, int column);
    // Viewport pixels; column 0 ends where column 1 begins. False out of range.
    bool GetCellRect(int row, int column, QRect& rect) const;
    // row and column -1 where no cell is hit.
    void HitTestCell(QPoint viewportPos, int& row, int& column, QRect& rect) const;
    // Every row the same height (pixels).
    void SetRowHeight(int height);
    // The cell's tip: its text cut to 79 characters; empty for no tip.
    QString CellToolTip(int row, int column) const;
    // Marks a cell (tinted, with a small note drawn after its text, e.g. the value it replaces);
    // an empty note clears the mark. A committed edit that changes the text clears it too.
    bool SetItemMark(int row, int column, const QString& note);
    QString GetItemMark(int row, int column) const;
    void ClearItemMarks();

    CXHeaderCtrl* Header() const { return header; }
    CXListCtrlEdit* Editor() const { return editor; }

    // Row colours as 0x00BBGGRR.
    static constexpr uint32_t kEvenText = 0xE1BE11;
    static constexpr uint32_t kEvenBack = 0xF7F7FF;
    static constexpr uint32_t kOddText = 0xC510BA;
    static constexpr uint32_t kOddBack = 0xE7EFEF;
    static constexpr uint32_t kMarkBack = 0xB4F0FF;  // pale amber
    static constexpr uint32_t kMarkNote = 0x606060;

    // IXListCtrlEditListener
    void OnEditKillFocus(intptr_t context) override;
    void OnEditReturn(intptr_t context) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // F2 or Enter edits the current cell, a digit starts an edit with it; Enter is never passed
    // on to the dialog, whose default button it would press.
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct CellRecord {
        int enabled = 1;
        int editable = 0;
    };
    bool StartEdit(int row, int column);
    void CommitEdit(bool byReturn);
    bool RowInRange(int row) const { return row >= 0 && row < rowCount(); }
    bool ColumnInRange(int column) const { return column >= 0 && column < columnCount(); }

    CXHeaderCtrl* header = nullptr;
    CXListCtrlEdit* editor = nullptr;
    IXListCtrlListener* listener = nullptr;
    intptr_t listenerContext = 0;
    std::vector<std::vector<CellRecord>> records;  // one array per row

    friend class CXListCtrlDelegate;
};
