// SPDX-License-Identifier: MIT
// Save profile… and Load profile…: the window's parameters as the parameter JSON of kestro-cli,
// so a profile moves between the two.

#include <cerrno>

#include "config/ParameterJson.h"
#include "main/OlvekKestroProToolDlg.h"
#include "main/PathText.h"
#include "main/SensingSettingDlg.h"
#include "main/SystemErrorText.h"
#include "platform/common/DisplayText.h"
#include "platform/common/FileUtil.h"
#include "settings/AtomicFile.h"

namespace {
// A profile is a few hundred bytes; anything far larger is not one, and is not read whole.
constexpr qint64 kMaxProfileBytes = 1 << 20;

// Why a profile's text was refused, in the window's language; keys are named as the file spells
// them (escaped), and every text is filled in one pass, so a key holding "%2" stays as it is.
QString ProfileErrorWords(const ParamJsonError& error) {
    const QString key = QString::fromStdString(EscapeControlCharacters(error.Key));
    const QString low = QString::number(error.Low);
    const QString high = QString::number(error.High);
    const QString count = QString::number(error.Count);
    switch (error.What) {
        case ParamJsonError::Kind::None:
        case ParamJsonError::Kind::NotJson:
            break;
        case ParamJsonError::Kind::NotObject:
            return LoadString(IDS_PROFILE_NOT_OBJECT);
        case ParamJsonError::Kind::UnknownKey:
            return LoadString(IDS_PROFILE_UNKNOWN_KEY).arg(key);
        case ParamJsonError::Kind::MissingKey:
            return LoadString(IDS_PROFILE_MISSING_KEY).arg(key);
        case ParamJsonError::Kind::NotInRange:
            return LoadString(IDS_PROFILE_NOT_IN_RANGE).arg(key, low, high);
        case ParamJsonError::Kind::NotAList:
            return LoadString(IDS_PROFILE_NOT_A_LIST).arg(key);
        case ParamJsonError::Kind::EntryNotInRange:
            return LoadString(IDS_PROFILE_ENTRY_NOT_IN_RANGE).arg(key, low, high);
        case ParamJsonError::Kind::WrongEntryCount:
            return LoadString(IDS_PROFILE_ENTRY_COUNT).arg(key, count);
        case ParamJsonError::Kind::FarthestGateHigh:
            return LoadString(IDS_PROFILE_FARTHEST_GATE).arg(key, count);
    }
    return LoadString(IDS_PROFILE_NOT_JSON);
}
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
    const std::string text = ParamsToJsonText(set) + "\n";
    // Written beside and renamed, so a failed save never leaves half a profile.
    errno = 0;
    if (!WriteFileAtomically(LastProfileFile.native(), text.data(), text.size())) {
        const int error = errno != 0 ? errno : EIO;
        Prompts->MessageBox(this, LoadString(IDS_PROFILE_NOT_SAVED).arg(SystemErrorWords(error)),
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
    // Only a regular file is read, and not without end: a FIFO would hold the window up in open,
    // and a device such as /dev/zero reports no size and never ends.
    std::string text;
    const SmallFileRead read =
        ReadSmallRegularFile(LastProfileFile, static_cast<size_t>(kMaxProfileBytes), text);
    switch (read.What) {
        case SmallFileRead::Kind::Read:
            break;
        case SmallFileRead::Kind::NotRegular:
            refuse(LoadString(IDS_PROFILE_NOT_A_FILE));
            return;
        case SmallFileRead::Kind::TooLarge:
            refuse(LoadString(IDS_PROFILE_TOO_LARGE).arg(kMaxProfileBytes));
            return;
        case SmallFileRead::Kind::OpenFailed:
        case SmallFileRead::Kind::ReadFailed:
            refuse(SystemErrorWords(read.Errno));
            return;
    }
    RadarParameterSet profile;
    ParamJsonError error;
    if (!ProfileFromJsonText(text, profile, error)) {
        refuse(ProfileErrorWords(error));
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
    ParamState.MarkScalarsPending();
    ParamState.MarkSensitivitiesPending();
    UpdateThresholdCurves(false);
    ShowParameterState();
    if (SensitivityDlg.isVisible()) {
        ShowSensitivities();  // the open dialog shows the profile, unwritten like any edit
    }
    Prompts->MessageBox(this, LoadString(IDS_PROFILE_LOADED), LoadString(IDS_NOTE),
                        MESSAGE_ICON_INFORMATION, false);
}
