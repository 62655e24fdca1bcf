// SPDX-License-Identifier: MIT
#include "main/SensingSettingDlg.h"

#include <algorithm>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include "config/RadarParameterCommands.h"
#include "controls/BalloonWnd.h"
#include "main/ControlIds.h"
#include "main/DialogBuilder.h"

namespace {

// String ids of the list's headers and rows.
enum eSENSING_STRING : int {
    IDS_COLUMN_GATE = 10000,
    IDS_COLUMN_MOVING = 10001,
    IDS_COLUMN_MOTIONLESS = 10002,
    IDS_ROW_GATE = 10003,
    // ShowProposals puts the replaced value into this text with arg(), as AddGateRow does with the
    // gate number for IDS_ROW_GATE, so a translation of either must keep its place marker.
    IDS_PROPOSAL_WAS = 10064,
};

// The values Reset falls back to when no owner answers.
constexpr int kFallbackMoving = 20;
// Both fallbacks are also the texts the two Set fields start with, see OnInitDialog.
constexpr int kFallbackMotionless = 40;

}  // namespace

// Makes an empty dialog without a parent; the controls come with Create. Until then List is null:
// AddGateRow returns -1, GetRows an empty vector, and OnSet, OnReset and OnConfirm must not be
// called.
CSensingSettingDlg::CSensingSettingDlg() : QDialog(nullptr) {}

CSensingSettingDlg::~CSensingSettingDlg() {
    // The list must not call back into a dialog that is half gone.
    if (List != nullptr) {
        List->SetListener(nullptr, 0);
    }
}

// Second stage of construction. List doubles as the "created" flag, so a repeated call stops
// before anything is built twice.
bool CSensingSettingDlg::Create(QWidget* parent) {
    if (IsCreated()) {
        return false;
    }
    // Giving a widget a parent would embed it in that parent; passing Qt::Dialog in the same call
    // keeps it a window of its own.
    setParent(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("IDD_%1").arg(IDD_SENSING_DIALOG));
    setWindowModality(Qt::NonModal);
    // The order matters: OnInitDialog measures List and fills the edit fields, so the controls
    // must exist and have their size by then.
    CreateControls();
    OnInitDialog();
    hide();
    return true;
}

void CSensingSettingDlg::CreateControls() {
    CDialogBuilder builder(IDD_SENSING_DIALOG, this);
    builder.OnKind(QStringLiteral("list"), [this](const DialogControlTemplate&, QWidget* parent) {
        // The cast gives both returns the type CXListCtrl*; a bare nullptr would leave the lambda
        // with two different return types.
        if (List != nullptr) {
            return static_cast<CXListCtrl*>(nullptr);  // one list only
        }
        List = new CXListCtrl(parent);
        return List;
    });
    builder.OnKind(QStringLiteral("group"), [](const DialogControlTemplate& c, QWidget* parent) {
        return new QGroupBox(c.Text, parent);
    });
    builder.OnKind(QStringLiteral("label"), [](const DialogControlTemplate& c, QWidget* parent) {
        auto* label = new QLabel(c.Text, parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    });
    builder.OnKind(QStringLiteral("edit"), [](const DialogControlTemplate& c, QWidget* parent) {
        return new QLineEdit(c.Text, parent);
    });
    builder.OnKind(QStringLiteral("button"), [](const DialogControlTemplate& c, QWidget* parent) {
        auto* button = new QPushButton(c.Text, parent);
        // Push buttons in a QDialog are auto-default unless told otherwise, so both properties are
        // set from the template's flag to keep Enter with the one default button.
        const bool isDefault = c.HasFlag("default");
        button->setAutoDefault(isDefault);
        button->setDefault(isDefault);
        // A focused button other than the default takes Enter itself.
        PressOnEnter(button);
        return button;
    });
    Items = builder.Build({IDC_SENSING_LIST, IDC_SENSING_ALL_MOVING, IDC_SENSING_ALL_MOTIONLESS,
                           IDC_SENSING_SET, IDC_SENSING_RESET, IDC_SENSING_CONFIRM,
                           IDC_SENSING_CANCEL, IDC_SENSING_LEARN});
    Dialog = builder.Template();
    BaseUnits = builder.BaseUnits();
    // The row height and column widths are worked out once in OnInitDialog; they stay right
    // because the dialog cannot be resized.
    setFixedSize(DialogUnitsToPixels(QRect(QPoint(0, 0), Dialog.Units), BaseUnits).size());

    const std::pair<int, void (CSensingSettingDlg::*)()> handlers[] = {
        {IDC_SENSING_SET, &CSensingSettingDlg::OnSet},
        {IDC_SENSING_RESET, &CSensingSettingDlg::OnReset},
        {IDC_SENSING_CONFIRM, &CSensingSettingDlg::OnConfirm},
        {IDC_SENSING_CANCEL, &CSensingSettingDlg::OnCancel},
        {IDC_SENSING_LEARN, &CSensingSettingDlg::OnLearn}};
    for (const auto& [id, handler] : handlers) {
        auto* button = qobject_cast<QPushButton*>(GetDlgItem(id));
        // The member pointer is copied into the lambda, because the table it comes from is gone
        // when this function returns.
        connect(button, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
    }
}

void CSensingSettingDlg::OnInitDialog() {
    List->SetListener(this, 0);
    List->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    List->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Twelve rows fill the list's client area; the header takes two of them for its two lines.
    const int frame = List->frameWidth();
    const int clientHeight = List->height() - 2 * frame;
    // With a list 256 pixels high and a frame of 2, the client height is 252, a row 252 / 12 - 1 =
    // 20 and the header 40. The lower bound of 1 covers a list too small for the division.
    RowHeightPx = std::max(clientHeight / 12 - 1, 1);
    List->SetRowHeight(RowHeightPx);
    List->Header()->SetHeaderHeight(2 * RowHeightPx);

    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setShowGrid(true);

    // Column widths share the client width left of the (always shown) vertical scroll bar.
    const int scrollBar = List->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, List);
    // The casts below round down, so the columns never add up to more than w: 301 gives 150, 75
    // and 75.
    const int w = List->width() - 2 * frame - scrollBar - 3;
    List->InsertColumn(0, LoadString(IDS_COLUMN_GATE), static_cast<int>(w * 0.5));
    List->InsertColumn(1, LoadString(IDS_COLUMN_MOVING), static_cast<int>(w * 0.25));
    List->InsertColumn(2, LoadString(IDS_COLUMN_MOTIONLESS), static_cast<int>(w * 0.25));

    // Only the lower limit is set on the editor here; the full range is tested when an edit ends,
    // in CheckedEdit.
    List->Editor()->SetValueType(DIGITAL_TYPE_UINT32);
    List->Editor()->SetMinValue(DigitalValue::FromUInt32(1), 1e-16);

    qobject_cast<QLineEdit*>(GetDlgItem(IDC_SENSING_ALL_MOVING))
        ->setText(QString::number(kFallbackMoving));
    qobject_cast<QLineEdit*>(GetDlgItem(IDC_SENSING_ALL_MOTIONLESS))
        ->setText(QString::number(kFallbackMotionless));
}

// The listener is kept as a plain pointer and not owned: it must outlive its use here or be
// replaced with null. The context goes back unchanged with the confirm and learn calls.
void CSensingSettingDlg::SetListener(ISensingSettingDlgListener* listener, intptr_t context) {
    Owner = listener;
    OwnerContext = context;
}

QWidget* CSensingSettingDlg::GetDlgItem(int id) const {
    const auto it = Items.find(id);
    return it == Items.end() ? nullptr : it->second;
}

// An unknown id and a control that is not an edit field both read as an empty text.
QString CSensingSettingDlg::ItemText(int id) const {
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
    return edit != nullptr ? edit->text() : QString();
}

// The gate number serves as the insertion position. OnReset and ShowProposals take the row index
// for the gate, so gates have to be added from 0 upwards without gaps.
int CSensingSettingDlg::AddGateRow(int gate, uint16_t moving, uint16_t motionless, bool locked) {
    if (List == nullptr) {
        return -1;
    }
    const QString label = LoadString(IDS_ROW_GATE).arg(gate);
    const int row = List->InsertItem(gate, label);
    if (row < 0) {
        return -1;
    }
    List->SetItemEnabled(row, !locked);
    List->SetItemEditable(row, 1, !locked);
    List->SetItemEditable(row, 2, !locked);
    List->SetItemText(row, 1, QString::number(moving));
    List->SetItemText(row, 2, QString::number(motionless));
    return row;
}

void CSensingSettingDlg::DeleteAllItems() {
    if (List != nullptr) {
        List->DeleteAllItems();
    }
}

// A call with false needs a later one with true, or the list stays unpainted.
void CSensingSettingDlg::SetListRedraw(bool redraw) {
    if (List != nullptr) {
        List->setUpdatesEnabled(redraw);
        if (redraw) {
            List->viewport()->update();
        }
    }
}

// The index in the result is the row. The texts are not checked here; OnConfirm has tested them by
// the time it calls the owner.
std::vector<std::pair<QString, QString>> CSensingSettingDlg::GetRows() const {
    std::vector<std::pair<QString, QString>> rows;
    if (List == nullptr) {
        return rows;
    }
    rows.reserve(static_cast<size_t>(List->GetItemCount()));
    for (int row = 0; row < List->GetItemCount(); ++row) {
        rows.emplace_back(List->GetItemText(row, 1), List->GetItemText(row, 2));
    }
    return rows;
}

void CSensingSettingDlg::ShowProposals(const std::vector<uint16_t>& moving,
                                       const std::vector<uint16_t>& motionless) {
    if (List == nullptr) {
        return;
    }
    const std::pair<int, const std::vector<uint16_t>*> columns[] = {{1, &moving}, {2, &motionless}};
    for (const auto& [column, values] : columns) {
        for (int row = 0; row < List->GetItemCount(); ++row) {
            // Rows beyond the end of a shorter vector keep both text and mark; values beyond the
            // last row are ignored.
            if (static_cast<size_t>(row) >= values->size()) {
                continue;
            }
            // The old text is fetched before the cell is overwritten, since the mark has to name
            // it. With cells 20 and 30 and proposals 20 and 35, row 0 loses its mark and row 1
            // shows 35, marked with 30.
            const QString now = List->GetItemText(row, column);
            const QString proposal = QString::number((*values)[static_cast<size_t>(row)]);
            // The comparison is between texts, so "035" counts as different from 35. A second call
            // with the same proposals finds them already in the cells and clears the marks.
            if (proposal == now) {
                List->SetItemMark(row, column, QString());
                continue;
            }
            List->SetItemText(row, column, proposal);
            List->SetItemMark(row, column, LoadString(IDS_PROPOSAL_WAS).arg(now));
        }
    }
}

// Only starts the learning; the result comes back later through ShowProposals. Without an owner
// the button does nothing.
void CSensingSettingDlg::OnLearn() {
    if (Owner != nullptr) {
        Owner->OnLearnEmptyRoom(OwnerContext);
    }
}

// Takes pos in the widget's own coordinates. The balloon is made at the first refusal and reused,
// so one still showing is dismissed before the next appears. The result is false in every case.
bool CSensingSettingDlg::Refuse(QWidget* widget, QPoint pos, int low, int high) {
    if (!Refusal) {
        Refusal = std::make_unique<CBalloonWnd>();
        Refusal->Create(this);
        Refusal->fadeOnFocusLoss = 0;
    }
    Refusal->Dismiss();
    Refusal->ShowBalloon(widget->mapToGlobal(pos), LoadString(IDS_EDIT_INPUT_ERROR),
                         LoadString(IDS_VALUE_RANGE).arg(low).arg(high), CBalloonWnd::ICON_ERROR);
    return false;
}

namespace {
// What a Set field or a cell may hold: the byte the module stores. The in-place editor keeps its
// lower limit of 1.
constexpr radar_protocol::ParamRange kStoredRange =
    radar_protocol::RangeOf(radar_protocol::RadarParam::MovingSensitivity);
}  // namespace

void CSensingSettingDlg::OnSet() {
    // Locked rows included: the lock only keeps the editor away. A text the module cannot hold
    // is refused before any row changes.
    const QString moving = ItemText(IDC_SENSING_ALL_MOVING);
    const QString motionless = ItemText(IDC_SENSING_ALL_MOTIONLESS);
    for (const auto& [id, text] : {std::pair{IDC_SENSING_ALL_MOVING, moving},
                                   std::pair{IDC_SENSING_ALL_MOTIONLESS, motionless}}) {
        // Both fields are tested before the rows are touched, so a bad second field cannot leave
        // the first value applied. If both are bad, the moving field is reported.
        if (!ParameterFromText(text.toStdString(), kStoredRange)) {
            QWidget* field = GetDlgItem(id);
            Refuse(field, QPoint(0, field->height() - 2), kStoredRange.Low, kStoredRange.High);
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // The marks name values that proposals replaced; once every cell is overwritten they would no
    // longer fit.
    List->ClearItemMarks();
    for (int row = 0; row < List->GetItemCount(); ++row) {
        // The cells take the text as it was typed, not a number formatted anew.
        List->SetItemText(row, 1, moving);
        List->SetItemText(row, 2, motionless);
    }
}

void CSensingSettingDlg::OnReset() {
    List->ClearItemMarks();
    for (int row = 0; row < List->GetItemCount(); ++row) {
        // Set afresh for each row: the owner leaves the pair alone for a gate it does not have,
        // and that row must then get 20 and 40, not the previous row's defaults.
        int moving = kFallbackMoving;
        int motionless = kFallbackMotionless;
        if (Owner != nullptr) {
            Owner->GetDefaultSensitivity(row, moving, motionless);
        }
        List->SetItemText(row, 1, QString::number(moving));
        List->SetItemText(row, 2, QString::number(motionless));
    }
}

void CSensingSettingDlg::OnConfirm() {
    // Nothing is handed over while a cell holds what the module cannot store; the dialog stays.
    for (int row = 0; row < List->GetItemCount(); ++row) {
        for (int column = 1; column <= 2; ++column) {
            // Locked rows are tested too, and the first bad cell ends the search.
            if (!ParameterFromText(List->GetItemText(row, column).toStdString(), kStoredRange)) {
                QRect cell;
                List->GetCellRect(row, column, cell);
                List->scrollToItem(List->item(row, column));
                // Scrolling may have moved the cell, so its rectangle is read again to place the
                // balloon under where it is now.
                List->GetCellRect(row, column, cell);
                Refuse(List->viewport(), cell.bottomLeft(), kStoredRange.Low, kStoredRange.High);
                return;
            }
        }
    }
    // The owner is called while the rows still hold the confirmed texts, which it fetches with
    // GetRows. The dialog closes even without an owner.
    if (Owner != nullptr) {
        Owner->OnSensitivityConfirmed(OwnerContext);
    }
    hide();
}

// Serves the button and, through reject(), Escape and the close box. It only hides the window, so
// QDialog's finished and rejected signals are not emitted.
void CSensingSettingDlg::OnCancel() {
    // The list keeps its content until the next refill.
    hide();
}

// Agrees to every edit; locked cells are kept from editing by SetItemEditable in AddGateRow.
int CSensingSettingDlg::OnBeginEdit(intptr_t, int, int, QString&) {
    return 1;
}

// Returns 1 to accept the text and 0 to refuse it. The range is ListSensitivityRange, while OnSet
// and OnConfirm test against kStoredRange, so a value may pass there and be refused here.
int CSensingSettingDlg::CheckedEdit(int row, int column, const QString& text) {
    if (ParameterFromText(text.toStdString(), radar_protocol::ListSensitivityRange)) {
        return 1;
    }
    // Refused: the cell keeps its value, the balloon names the range.
    QRect cell;
    List->GetCellRect(row, column, cell);
    Refuse(List->viewport(), cell.bottomLeft(), radar_protocol::ListSensitivityRange.Low,
           radar_protocol::ListSensitivityRange.High);
    return 0;
}

// Both ways of ending an edit go through CheckedEdit, so neither can bypass the range.
int CSensingSettingDlg::OnEndEdit(intptr_t, int row, int column, QString& text) {
    return CheckedEdit(row, column, text);
}

int CSensingSettingDlg::OnEndEditReturn(intptr_t, int row, int column, QString& text) {
    return CheckedEdit(row, column, text);
}

// The caption is rebuilt from the template's each time, so suffixes do not pile up. Call it after
// Create, which loads the template.
void CSensingSettingDlg::SetValuesLook(eVALUES_LOOK look) {
    Look = look;
    QString caption = Dialog.Caption;
    if (look != ValuesRead) {
        caption += QStringLiteral(" — ") +
                   LoadString(look == ValuesNotRead ? IDS_PARAMS_NOT_READ : IDS_PARAMS_PENDING);
    }
    setWindowTitle(caption);
}
