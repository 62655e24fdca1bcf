// SPDX-License-Identifier: MIT
// Save profile… and Load profile…: the window's parameters as the parameter JSON of kestro-cli,
// so a profile moves between the two.

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "OlvekKestroProToolDlg.h"
#include "ParameterJson.h"
#include "PathText.h"
#include "SensingSettingDlg.h"

namespace {
// A profile is a few hundred bytes; anything far larger is not one, and is not read whole.
constexpr qint64 kMaxProfileBytes = 1 << 20;
}  // namespace

void COlvekKestroProToolDlg::OnSaveProfile() {
    const std::optional<QString> chosen = Prompts->GetSaveFileName(
        this, PathToQString(LastProfileFile), WindowsFilterToQt(LoadString(IDS_PROFILE_FILTER)));
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    LastProfileFile = PathFromQString(*chosen);
    // What the window would write with Config: the fields as they stand and the arrays.
    RadarParameterSet set = Params;
    SetScalarFields(set, ReadScalarFields());
    const QByteArray text = QByteArray::fromStdString(ParamsToJsonText(set) + "\n");
    // Written beside and renamed, so a failed save never leaves half a profile.
    QSaveFile file(*chosen);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        Prompts->MessageBox(this, LoadString(IDS_PROFILE_NOT_SAVED).arg(file.errorString()),
                            LoadString(IDS_ERROR), MESSAGE_ICON_ERROR, true);
        return;
    }
    Prompts->MessageBox(this, LoadString(IDS_PROFILE_SAVED), LoadString(IDS_NOTE),
                        MESSAGE_ICON_INFORMATION, false);
}

void COlvekKestroProToolDlg::OnLoadProfile() {
    const std::optional<QString> chosen = Prompts->GetOpenFileName(
        this, PathToQString(LastProfileFile), WindowsFilterToQt(LoadString(IDS_PROFILE_FILTER)));
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    LastProfileFile = PathFromQString(*chosen);
    auto refuse = [&](const QString& reason) {
        Prompts->MessageBox(this, LoadString(IDS_PROFILE_UNREADABLE).arg(reason),
                            LoadString(IDS_ERROR), MESSAGE_ICON_ERROR, true);
    };
    // Checked before the open: a FIFO would hold the window up in open, and a device such as
    // /dev/zero reports no size and never ends.
    if (!QFileInfo(*chosen).isFile()) {
        refuse(LoadString(IDS_PROFILE_NOT_A_FILE));
        return;
    }
    QFile file(*chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(file.errorString());
        return;
    }
    const QByteArray text = file.read(kMaxProfileBytes + 1);
    if (text.size() > kMaxProfileBytes) {
        refuse(LoadString(IDS_PROFILE_TOO_LARGE).arg(kMaxProfileBytes));
        return;
    }
    RadarParameterSet profile;
    std::string error;
    if (!ProfileFromJsonText(text.toStdString(), profile, error)) {
        refuse(QString::fromStdString(error));
        return;
    }
    if (profile.GateCount != Params.GateCount) {
        Prompts->MessageBox(
            this, LoadString(IDS_PROFILE_GATES_DIFFER).arg(profile.GateCount).arg(Params.GateCount),
            LoadString(IDS_ERROR), MESSAGE_ICON_ERROR, true);
        return;
    }
    Params.MovingSensitivity = profile.MovingSensitivity;
    Params.MotionlessSensitivity = profile.MotionlessSensitivity;
    WriteScalarFields(GetScalarFields(profile));
    UpdateThresholdCurves(false);
    if (SensitivityDlg.isVisible()) {
        ShowSensitivities();  // the open dialog shows the profile, unwritten like any edit
    }
    Prompts->MessageBox(this, LoadString(IDS_PROFILE_LOADED), LoadString(IDS_NOTE),
                        MESSAGE_ICON_INFORMATION, false);
}
