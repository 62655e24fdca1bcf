// SPDX-License-Identifier: MIT
// The parameter group: Read, Config, Reset, and Apply of the current target sensibility.

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include "controls/BalloonWnd.h"
#include "main/OlvekKestroProToolDlg.h"
#include "wave/WaveWnd.h"

namespace {
// Busy cursor for a blocking command sequence.
class CWaitCursor {
public:
    // Qt stacks override cursors: the constructor pushes one and the destructor pops it, so each
    // way out of the block restores the cursor.
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would pop a cursor it never pushed.
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
}  // namespace

namespace {

// A status of the device library or the module in the window's language.
QString StatusWords(uint16_t status) {
    // Takes a nonzero status from a read or a write. Statuses without words of their own are shown
    // as a number, so that the user can still report them.
    switch (status) {
        case RADAR_ERR_TIMEOUT:
            return LoadString(IDS_STATUS_TIMEOUT);
        case RADAR_ERR_NOT_OPEN:
            return LoadString(IDS_STATUS_NOT_OPEN);
        case RADAR_ERR_WRITE:
        case RADAR_ERR_BAD_ARGUMENT:
            return LoadString(IDS_STATUS_WRITE);
        case RADAR_ACK_FORMAT_ERROR:
            return LoadString(IDS_STATUS_MALFORMED);
        case RADAR_ERR_PORT_GONE:
            return LoadString(IDS_STATUS_PORT_GONE);
        default:
            // Four hex digits padded with zeros, and toUpper() touches only the digits: 0x1a is
            // shown as 0x001A.
            return LoadString(IDS_STATUS_REFUSED)
                .arg(QStringLiteral("0x") +
                     QStringLiteral("%1").arg(status, 4, 16, QLatin1Char('0')).toUpper());
    }
}

QString ParameterName(const RadarParamRefusal& why) {
    using radar_protocol::RadarParam;
    switch (why.Param) {
        case RadarParam::FarthestMovingGate:
            return LoadString(IDS_PARAM_FARTHEST_MOVING);
        case RadarParam::FarthestMotionlessGate:
            return LoadString(IDS_PARAM_FARTHEST_MOTIONLESS);
        case RadarParam::NoOneDelay:
            return LoadString(IDS_PARAM_NO_ONE_DELAY);
        // The parameters left are the sensitivities, which exist once per gate, so the gate number
        // goes into the name.
        default:
            return LoadString(IDS_PARAM_GATE_SENSITIVITY).arg(why.Gate);
    }
}

}  // namespace

// Turns the step at which a write stopped into the text for the message box. It serves both
// results from the controller and the one OnSensitivityConfirmed builds itself for a bad cell.
QString COlvekKestroProToolDlg::WriteFailureWords(const RadarWriteResult& r) const {
    switch (r.FailedStep) {
        case eRADAR_WRITE_STEP::None:
            return {};
        case eRADAR_WRITE_STEP::Check:
            // Refusal is dereferenced without a test: whoever sets FailedStep to Check must fill
            // it in too.
            return LoadString(IDS_WRITE_REFUSED_VALUE)
                .arg(ParameterName(*r.Refusal))
                .arg(r.Refusal->Range.Low)
                .arg(r.Refusal->Range.High);
        case eRADAR_WRITE_STEP::FarthestGatesAndDelay:
            return LoadString(IDS_WRITE_SCALARS_FAILED).arg(StatusWords(r.Status));
        case eRADAR_WRITE_STEP::GateSensitivity:
            // The second line tells how far the write got. Gates count from 0, so with 3 gates
            // written the last one reached is 2; with none written, the other text is used instead
            // of a gate number of -1.
            return LoadString(IDS_WRITE_GATE_FAILED)
                       .arg(r.FailedGate)
                       .arg(r.GateCount)
                       .arg(StatusWords(r.Status)) +
                   QLatin1Char('\n') +
                   (r.GatesWritten > 0 ? LoadString(IDS_WRITE_REACHED_GATES).arg(r.GatesWritten - 1)
                                       : LoadString(IDS_WRITE_REACHED_SCALARS));
    }
    return {};
}

// The box argument governs only the message of success; a failure is always shown, so callers need
// not report it again. On success everything that shows parameters is refreshed from Params, which
// replaces values typed but not written.
bool COlvekKestroProToolDlg::ReadParameters(bool box) {
    uint16_t status = 0;
    {
        // The inner block ends before any message box opens, so the box does not appear under a
        // busy cursor.
        CWaitCursor wait;
        status = Control.ReadParameters();
    }
    if (status != 0) {
        ParamState.OnReadFailed(status);
        ShowParameterState();
        ShowMessage(IDS_READ_FAILED, IDS_ERROR, MESSAGE_ICON_ERROR, true,
                    LoadString(IDS_READ_FAILED_WHY).arg(StatusWords(status)));
        return false;
    }
    // The state comes first: ShowParameterState below takes its colours and its note from it, and
    // CheckedScalarFields later takes the gate count from it.
    ParamState.OnReadSucceeded(Params.GateCount);
    // True because the module just read may have another number of gates than the charts show.
    UpdateThresholdCurves(true);
    WriteScalarFields(GetScalarFields(Params));
    SetEditLimits();
    if (SensitivityDlg.isVisible()) {
        ShowSensitivities();  // the list shows the module's values too
    }
    ShowParameterState();
    if (box) {
        ShowMessage(IDS_READ_SUCCEED, IDS_NOTE, MESSAGE_ICON_INFORMATION, false);
    }
    return true;
}

void COlvekKestroProToolDlg::OnRead() {
    ReadParameters(true);
}

void COlvekKestroProToolDlg::ShowRefusal(QWidget* field, radar_protocol::ParamRange range) {
    // Created at the first refusal and then used again, so Dismiss() below has to clear what an
    // earlier refusal may have left on show.
    if (!Refusal) {
        Refusal = std::make_unique<CBalloonWnd>();
        Refusal->Create(this);
        Refusal->fadeOnFocusLoss = 0;
    }
    // One refusal at a time: the balloon stands under the field it names.
    Refusal->Dismiss();
    // The anchor lies two pixels above the field's lower edge: y is 20 in a field 22 pixels high.
    Refusal->ShowBalloon(
        field->mapToGlobal(QPoint(0, field->height() - 2)), LoadString(IDS_EDIT_INPUT_ERROR),
        LoadString(IDS_VALUE_RANGE).arg(range.Low).arg(range.High), CBalloonWnd::ICON_ERROR);
    // The focus goes to the refused field so that the user can correct it at once.
    field->setFocus(Qt::OtherFocusReason);
}

// Reads the three fields and returns them only if all are in range. The first bad one gets the
// balloon and ends the check, so one call shows at most one refusal. Nothing is changed or sent
// here.
std::optional<RadarScalarFields> COlvekKestroProToolDlg::CheckedScalarFields() {
    using radar_protocol::RadarParam;
    using radar_protocol::RangeFor;
    // The farthest gates are checked against the module's gate count once a read told it.
    const int gates = ParamState.ModuleGateCount() > 0 ? ParamState.ModuleGateCount() : 0;
    // The order matters: values[] is filled by the same index and then passed by position to
    // RadarScalarFields.
    const std::pair<int, RadarParam> fields[] = {
        {IDC_EDIT_MOVING_MAX_GATE, RadarParam::FarthestMovingGate},
        {IDC_EDIT_MOTIONLESS_MAX_GATE, RadarParam::FarthestMotionlessGate},
        {IDC_EDIT_NO_ONE_DELAY, RadarParam::NoOneDelay}};
    int values[3] = {0, 0, 0};
    for (size_t i = 0; i < 3; ++i) {
        const auto [id, param] = fields[i];
        // Worked out for each field, since the range depends on the parameter and, for the
        // farthest gates, on the gate count.
        const auto range = RangeFor(param, gates);
        const std::optional<int> value = ParameterFromText(GetDlgItemText(id).toStdString(), range);
        if (!value) {
            ShowRefusal(GetDlgItem(id), range);
            return std::nullopt;
        }
        values[i] = *value;
    }
    return RadarScalarFields{values[0], values[1], values[2]};
}

// The one way by which Config, Reset and Confirm write to the module. The fields passed in must be
// checked or defaults; the sensitivities are not an argument, so Params must hold them before the
// call.
bool COlvekKestroProToolDlg::ConfigRoutine(const RadarScalarFields& fields) {
    RadarWriteResult result;
    {
        CWaitCursor wait;
        result = Control.WriteParameters(fields);
    }
    // Recorded for failures too, since a write can stop after some gates have been stored. The
    // window is updated before the message box, so it already shows the outcome while the box is
    // open.
    ParamState.OnWritten(result);
    ShowParameterState();
    if (result) {
        // False because a write does not change the number of gates, so the charts keep their
        // size.
        UpdateThresholdCurves(false);
        ShowMessage(IDS_WRITE_SUCCEED, IDS_NOTE, MESSAGE_ICON_INFORMATION, false);
        return true;
    }
    ShowMessage(IDS_WRITE_FAILED, IDS_ERROR, MESSAGE_ICON_ERROR, true, WriteFailureWords(result));
    return false;
}

void COlvekKestroProToolDlg::OnConfig() {
    if (const auto fields = CheckedScalarFields()) {
        ConfigRoutine(*fields);
    }
}

void COlvekKestroProToolDlg::OnReset() {
    // It erases the module's tuning: never without the operator's word.
    if (!Prompts->Ask(this, LoadString(IDS_RESET_QUESTION), LoadString(IDS_NOTE))) {
        return;
    }
    // The defaults are those of the module's own gate count, which a read tells.
    if (!ParamState.IsRead() && !ReadParameters(false)) {
        // ReadParameters has already shown the reason.
        return;
    }
    // The scalar defaults go into the fields here, and PublishThresholds then copies the
    // sensitivities held in Params, so it must come after the reset. The charts are redrawn by
    // ConfigRoutine when the write succeeds and by the read that ends the method.
    const RadarScalarFields fields = ResetRadarParameters(Params, ParamState.ModuleGateCount());
    WriteScalarFields(fields);
    PublishThresholds();
    ConfigRoutine(fields);
    // Whatever the write achieved, the window then shows what the module holds.
    ReadParameters(false);
}

void COlvekKestroProToolDlg::OnSensitivities() {
    ShowSensitivities();
}

// Fills the list from Params and brings the window to the front. ReadParameters also calls it
// while the list is open, so a read replaces cells being edited. Redraw is off during the refill
// to keep the half-filled list from showing.
void COlvekKestroProToolDlg::ShowSensitivities() {
    // Refilled every time: edits left in the list by a Cancel are dropped.
    SensitivityDlg.SetListRedraw(false);
    SensitivityDlg.DeleteAllItems();
    // Rows are added in gate order from 0, and OnSensitivityConfirmed relies on it: row i goes
    // back into gate i.
    for (int gate = 0; gate < Params.GateCount; ++gate) {
        const auto i = static_cast<size_t>(gate);
        SensitivityDlg.AddGateRow(gate, Params.MovingSensitivity[i],
                                  Params.MotionlessSensitivity[i], gate < 2);
    }
    SensitivityDlg.SetListRedraw(true);
    SensitivityDlg.show();
    SensitivityDlg.raise();
    SensitivityDlg.activateWindow();
}

// A gate out of range leaves both outputs untouched, so the caller has to give them a value first.
// With 9 gates, gate 8 gets its defaults and gate 9 changes nothing.
void COlvekKestroProToolDlg::GetDefaultSensitivity(int gate, int& moving, int& motionless) const {
    if (gate >= 0 && gate < Params.GateCount && gate < RadarMaxGateCount) {
        moving = DefaultMovingSensitivity[static_cast<size_t>(gate)];
        motionless = DefaultMotionlessSensitivity[static_cast<size_t>(gate)];
    }
}

// Takes the rows from the dialog and hands them on, so the checking below works on plain text
// without the dialog.
void COlvekKestroProToolDlg::OnSensitivityConfirmed(intptr_t /*context*/) {
    OnSensitivityConfirmed(SensitivityDlg.GetRows());
}

// Works in two passes: all cells and then the scalar fields are checked, and only after that is
// Params changed. A refusal at any point leaves the parameters and the curves as they were, with
// the typed text still in the list.
void COlvekKestroProToolDlg::OnSensitivityConfirmed(
    const std::vector<std::pair<QString, QString>>& rows) {
    // Every cell must be a value the module stores: nothing is wrapped, nothing half taken.
    const auto range = radar_protocol::RangeOf(radar_protocol::RadarParam::MovingSensitivity);
    // Limits the work to gates that have both a row and a place in the module: with 9 rows and 8
    // gates, the ninth row is not looked at.
    const size_t n = std::min(rows.size(), static_cast<size_t>(Params.GateCount));
    std::vector<std::pair<uint16_t, uint16_t>> values(n);
    for (size_t i = 0; i < n; ++i) {
        const auto moving = ParameterFromText(rows[i].first.toStdString(), range);
        const auto motionless = ParameterFromText(rows[i].second.toStdString(), range);
        if (!moving || !motionless) {
            // Built as a result that stopped at the Check step, so WriteFailureWords words it like
            // a refusal by the controller.
            RadarWriteResult refused;
            refused.FailedStep = eRADAR_WRITE_STEP::Check;
            // If the moving cell was valid, the motionless one must be the bad one; if both are
            // bad, the moving one is named.
            refused.Refusal =
                RadarParamRefusal{moving ? radar_protocol::RadarParam::MotionlessSensitivity
                                         : radar_protocol::RadarParam::MovingSensitivity,
                                  static_cast<int>(i), 0, range};
            ShowMessage(IDS_WRITE_FAILED, IDS_ERROR, MESSAGE_ICON_ERROR, true,
                        WriteFailureWords(refused));
            return;
        }
        values[i] = {static_cast<uint16_t>(*moving), static_cast<uint16_t>(*motionless)};
    }
    // Checked before Params is touched, because ConfigRoutine writes the scalars along with the
    // sensitivities.
    const auto fields = CheckedScalarFields();
    if (!fields) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        Params.MovingSensitivity[i] = values[i].first;
        Params.MotionlessSensitivity[i] = values[i].second;
    }
    // Marked before the write: until ConfigRoutine passes on the result, the new values exist only
    // in this window.
    ParamState.MarkSensitivitiesPending();
    UpdateThresholdCurves(false);
    // The dialog's buttons are usable during a live acquisition: rather than refusing, the
    // controller pauses the reader for the write, as in the stress cycle.
    ConfigRoutine(*fields);
}

// Gives all gates the same pair of values, taken from the two current-target fields, and only once
// the controller says they are ready.
void COlvekKestroProToolDlg::OnApply() {
    if (!Control.IsSensibilityReady()) {
        return;
    }
    const auto moving = static_cast<uint16_t>(EditInt(IDC_EDIT_CURRENT_MOVING));
    const auto motionless = static_cast<uint16_t>(EditInt(IDC_EDIT_CURRENT_MOTIONLESS));
    // Fills the whole arrays, not just the first GateCount entries.
    std::fill(Params.MovingSensitivity.begin(), Params.MovingSensitivity.end(), moving);
    std::fill(Params.MotionlessSensitivity.begin(), Params.MotionlessSensitivity.end(), motionless);
    // Nothing is written here: the curves say so until Config or Confirm.
    ParamState.MarkSensitivitiesPending();
    // The new values go to the charts first, then ShowParameterState gives the curves, the list
    // and the note their pending look.
    UpdateThresholdCurves(false);
    ShowParameterState();
}

// Copies the sensitivities from Params into the two vectors the curves are drawn from. Both get
// exactly GateCount entries, set to 0 first, so a gate beyond the arrays stays at 0 instead of
// being read past their end. It redraws nothing.
void COlvekKestroProToolDlg::PublishThresholds() {
    const size_t n = static_cast<size_t>(Params.GateCount);
    MovingThreshold.assign(n, 0);
    MotionlessThreshold.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (i < Params.MovingSensitivity.size()) {
            MovingThreshold[i] = static_cast<int16_t>(Params.MovingSensitivity[i]);
        }
        if (i < Params.MotionlessSensitivity.size()) {
            MotionlessThreshold[i] = static_cast<int16_t>(Params.MotionlessSensitivity[i]);
        }
    }
}

// Publishes the thresholds and puts them on both charts. Only a read asks for the resize; the
// other callers keep the number of gates on show.
void COlvekKestroProToolDlg::UpdateThresholdCurves(bool resizeToGateCount) {
    PublishThresholds();
    const int n = Params.GateCount;
    const std::pair<CWaveWnd*, const std::vector<int16_t>*> charts[] = {
        {ChartMoving, &MovingThreshold}, {ChartMotionless, &MotionlessThreshold}};
    for (const auto& [chart, threshold] : charts) {
        // A chart that already has the right size is left alone. For 9 gates it gets 9 samples, 9
        // labels on each axis and an X range of 0 to 8, since gates count from 0.
        if (resizeToGateCount && chart->GetSampleCount() != n) {
            chart->SetSampleCount(n);
            chart->SetAxisLabelCount(CWaveWnd::Top, n);
            chart->SetAxisLabelCount(CWaveWnd::Bottom, n);
            chart->RequestRepaint();
            chart->SetXRange(0, n - 1);
        }
        // The threshold curve is wave 1, so a chart with fewer than two waves has nowhere to put
        // it.
        if (chart->GetWaveCount() > 1) {
            // A chart shows the gates the last report named, not always GateCount: it gets the
            // thresholds of exactly those gates (0 beyond the array), so its frame stays aligned.
            const auto shown = static_cast<size_t>(chart->GetSampleCount());
            std::vector<int16_t> values(shown, 0);
            // The smaller count limits the copy: a chart of 6 gates takes the first 6 of 9
            // thresholds, while one of 9 with 8 thresholds ends in a 0.
            std::copy_n(threshold->begin(), std::min(shown, threshold->size()), values.begin());
            chart->AddWaveData(1, values.data(), static_cast<int>(shown));
        }
    }
}

// Puts the scalar fields into the pending state from the first edit, as Apply and Confirm do for
// the sensitivities. A field missing from the dialog is passed over.
void COlvekKestroProToolDlg::WatchParameterFields() {
    for (int id : {IDC_EDIT_MOVING_MAX_GATE, IDC_EDIT_MOTIONLESS_MAX_GATE, IDC_EDIT_NO_ONE_DELAY}) {
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id))) {
            // Only the operator's typing: values the window sets itself are not pending.
            connect(edit, &QLineEdit::textEdited, this, [this] {
                ParamState.MarkScalarsPending();
                ShowParameterState();
            });
        }
    }
}

namespace {
// The threshold curves and the fields: as read, not read from the module, or not written yet.
constexpr uint32_t kThresholdReadColor = 0x00FF00;
constexpr uint32_t kThresholdUnreadColor = 0x909090;
constexpr uint32_t kThresholdPendingColor = 0x0090FF;  // orange
// QColor takes red first, whereas the curve colours above hold red in the low byte: the orange
// 0x0090FF is red 0xFF, green 0x90 and no blue.
const QColor kFieldUnreadText(0x90, 0x90, 0x90);
const QColor kFieldPendingText(0xC0, 0x60, 0x00);

// A null text colour means the normal look, and a null field is ignored.
void SetFieldLook(QWidget* field, const QColor* text, bool italic) {
    if (field == nullptr) {
        return;
    }
    // Starts from the parent's palette, not the field's own, so that a colour set by an earlier
    // call goes away when the state returns to normal.
    QPalette palette = field->parentWidget() != nullptr ? field->parentWidget()->palette()
                                                        : QApplication::palette();
    if (text != nullptr) {
        palette.setColor(QPalette::Text, *text);
    }
    field->setPalette(palette);
    QFont font = field->font();
    font.setItalic(italic);
    field->setFont(font);
}
}  // namespace

// Derives the look of the fields, curves, list and note from ParamState alone and keeps nothing
// itself. Nothing calls it when the state changes, so code that changes the state must call it
// afterwards. It can be repeated without harm.
void COlvekKestroProToolDlg::ShowParameterState() {
    const bool read = ParamState.IsRead();
    const bool scalarsPending = ParamState.AreScalarsPending();
    const bool sensitivitiesPending = ParamState.AreSensitivitiesPending();
    for (int id : {IDC_EDIT_MOVING_MAX_GATE, IDC_EDIT_MOTIONLESS_MAX_GATE, IDC_EDIT_NO_ONE_DELAY}) {
        // Pending wins over read and unread, so a typed value stands out even before the first
        // read. The curves and the list below follow the same order with their own flag.
        if (scalarsPending) {
            SetFieldLook(GetDlgItem(id), &kFieldPendingText, true);
        } else {
            SetFieldLook(GetDlgItem(id), read ? nullptr : &kFieldUnreadText, false);
        }
    }
    const uint32_t curve = sensitivitiesPending ? kThresholdPendingColor
                           : read               ? kThresholdReadColor
                                                : kThresholdUnreadColor;
    for (CWaveWnd* chart : {ChartMoving, ChartMotionless}) {
        if (chart != nullptr) {
            chart->SetWaveColor(1, curve);
            chart->RequestRepaint();
        }
    }
    SensitivityDlg.SetValuesLook(sensitivitiesPending ? CSensingSettingDlg::ValuesPending
                                 : read               ? CSensingSettingDlg::ValuesRead
                                                      : CSensingSettingDlg::ValuesNotRead);
    QString note;
    // Here unread comes first, unlike the colours above. After typing into a field before any
    // read, the field is in the pending colour and italic, while the note still says that the
    // parameters were not read.
    if (!read) {
        note = LoadString(IDS_PARAMS_NOT_READ);
    } else if (scalarsPending || sensitivitiesPending) {
        note = LoadString(IDS_PARAMS_PENDING);
    }
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_PARAMS_NOTE))) {
        label->setText(note);
        QPalette palette = label->palette();
        // Goes by read alone, which matches the text: the unread colour for the first note, the
        // pending one for the second. With an empty note the colour does not show.
        palette.setColor(QPalette::WindowText, read ? kFieldPendingText : kFieldUnreadText);
        label->setPalette(palette);
    }
}
