// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QDialog>
#include <QString>

#include "controls/BalloonWnd.h"
#include "controls/XListCtrl.h"
#include "main/Resources.h"

class QLineEdit;

// The owner's side of the sensitivity dialog (the main window).
class ISensingSettingDlgListener {
public:
    virtual ~ISensingSettingDlgListener() = default;
    // The default pair of a gate; both are left as they are for a gate the owner does not have.
    virtual void GetDefaultSensitivity(int gate, int& moving, int& motionless) const = 0;
    // Confirm was pressed; the owner reads the rows and takes them over.
    virtual void OnSensitivityConfirmed(intptr_t context) = 0;
    // "Learn empty room…" was pressed; the owner runs the learning and hands back proposals.
    virtual void OnLearnEmptyRoom(intptr_t /*context*/) {}
};

inline constexpr int IDD_SENSING_DIALOG = 2000;

// Control ids of dialog 2000.
enum eSENSING_DIALOG_CONTROL : int {
    IDC_SENSING_CONFIRM = 1,
    IDC_SENSING_CANCEL = 2,
    IDC_SENSING_LIST = 2001,
    IDC_SENSING_ALL_MOVING = 2002,
    IDC_SENSING_ALL_MOTIONLESS = 2003,
    IDC_SENSING_SET = 2004,
    IDC_SENSING_RESET = 2005,
    IDC_SENSING_LEARN = 2006,
};

// The per-gate sensitivity editor: one row per range gate with its moving and motionless value,
// Set (one pair for every gate), Reset (the defaults), Confirm and Cancel. It knows nothing of the
// module: Confirm hands the rows to the owner. Created once and then only shown and hidden.
class CSensingSettingDlg : public QDialog, public IXListCtrlListener {
    Q_OBJECT

public:
    CSensingSettingDlg();
    ~CSensingSettingDlg() override;
    CSensingSettingDlg(const CSensingSettingDlg&) = delete;
    CSensingSettingDlg& operator=(const CSensingSettingDlg&) = delete;

    // Builds the window from template 2000 in the resource language as a child window of parent,
    // hidden. False when it was created already.
    bool Create(QWidget* parent);
    bool IsCreated() const { return List != nullptr; }

    void SetListener(ISensingSettingDlgListener* listener, intptr_t context);

    // A row of the list; gates 0 and 1 come locked (grey, no in-place editing). Row or -1.
    int AddGateRow(int gate, uint16_t moving, uint16_t motionless, bool locked);
    void DeleteAllItems();
    // Switches the list's repainting off while it is refilled.
    void SetListRedraw(bool redraw);
    // Learned proposals for rows 0 .. n-1: each cell that changes takes the proposal and is marked
    // with the value it replaces; the others lose their mark. Nothing reaches the module here.
    void ShowProposals(const std::vector<uint16_t>& moving,
                       const std::vector<uint16_t>& motionless);
    // The texts of columns 1 and 2, row by row, as they stand.
    std::vector<std::pair<QString, QString>> GetRows() const;

    // Whether the values shown are the module's, not read from it, or not written to it yet;
    // the caption says so.
    enum eVALUES_LOOK { ValuesRead, ValuesNotRead, ValuesPending };
    void SetValuesLook(eVALUES_LOOK look);
    eVALUES_LOOK ValuesLook() const { return Look; }
    // The balloon that refuses a value out of range (null before the first refusal).
    CBalloonWnd* RefusalBalloon() const { return Refusal.get(); }

    CXListCtrl* ListCtrl() const { return List; }
    QWidget* GetDlgItem(int id) const;
    const DialogTemplate& Template() const { return Dialog; }
    QSize DialogBaseUnitsPx() const { return BaseUnits; }
    int RowHeight() const { return RowHeightPx; }

    // The buttons' handlers.
    void OnSet();
    void OnReset();
    void OnConfirm();
    void OnCancel();
    void OnLearn();

    // IXListCtrlListener: every editable cell may be edited, every edited text is kept.
    int OnBeginEdit(intptr_t context, int row, int column, QString& text) override;
    int OnEndEdit(intptr_t context, int row, int column, QString& text) override;
    int OnEndEditReturn(intptr_t context, int row, int column, QString& text) override;

public slots:
    // Escape and the close box act as Cancel.
    void reject() override { OnCancel(); }

private:
    void CreateControls();
    void OnInitDialog();
    QString ItemText(int id) const;

    DialogTemplate Dialog;
    QSize BaseUnits;
    std::map<int, QWidget*> Items;
    CXListCtrl* List = nullptr;
    int RowHeightPx = 0;
    // A cell or field text that is not a value of range: the balloon under widget at pos says so.
    bool Refuse(QWidget* widget, QPoint pos, int low, int high);
    int CheckedEdit(int row, int column, const QString& text);

    ISensingSettingDlgListener* Owner = nullptr;
    intptr_t OwnerContext = 0;
    eVALUES_LOOK Look = ValuesRead;
    std::unique_ptr<CBalloonWnd> Refusal;
};
