// Port list, Connect and Disconnect.

#include <set>

#include <QApplication>
#include <QComboBox>

#include "BaseString.h"
#include "ConnectFailureText.h"
#include "DisplayText.h"
#include "OlvekKestroProToolDlg.h"
#include "SerialPortNames.h"

namespace {

// The decimal number after a name's first three characters (COM10 -> 10), 0 without digits.
// Item data of the port list beside the port number: the name to open, the stable one where the
// port has one, so that the connection (and a reconnect) follows the device, not its number.
constexpr int kPortOpenNameRole = Qt::UserRole + 1;

int PortNumberFromName(const std::string& name) {
    int number = 0;
    for (size_t i = 3; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        number = number * 10 + (name[i] - '0');
        if (number > 1000000) {
            break;
        }
    }
    return number;
}

}  // namespace

void COlvekKestroProToolDlg::OnRefresh() {
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_PORT));
    if (combo == nullptr) {
        return;
    }
    combo->clear();
    std::set<std::string> listed;
    auto add = [&](const std::string& name, const std::string& description,
                   const std::string& stableName = {}) {
        if (name.empty() || !listed.insert(name).second) {
            return;
        }
        // The kernel's name first, as the list always showed it, the stable one beside it; names
        // from other processes and devices are shown escaped.
        QString text = QString::fromStdString(EscapeControlCharacters(name));
        if (!stableName.empty()) {
            text += QStringLiteral("  (") +
                    QString::fromStdString(
                        EscapeControlCharacters(stableName.substr(stableName.rfind('/') + 1))) +
                    QLatin1Char(')');
        }
        combo->addItem(text, PortNumberFromName(name));
        combo->setItemData(combo->count() - 1,
                           QString::fromStdString(stableName.empty() ? name : stableName),
                           kPortOpenNameRole);
        if (!description.empty()) {
            combo->setItemData(combo->count() - 1,
                               QString::fromStdString(EscapeControlCharacters(description)),
                               Qt::ToolTipRole);
        }
    };
    for (const std::string& name : Context.PreferredPorts) {
        add(name, "simulated radar module");
    }
    for (const SerialPortInfo& port : EnumSerialPorts()) {
        add(port.Name, port.Description, port.StableName);
    }
    SelectRememberedPort();
}

void COlvekKestroProToolDlg::SelectRememberedPort() {
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_PORT));
    if (combo == nullptr) {
        return;
    }
    const int remembered =
        RememberedPort.empty()
            ? -1
            : combo->findData(QString::fromStdWString(RememberedPort), kPortOpenNameRole);
    combo->setCurrentIndex(remembered >= 0 ? remembered : (combo->count() > 0 ? 0 : -1));
}

QString COlvekKestroProToolDlg::ConnectFailureDetail(const QString& port) const {
    return WordOpenFailure(Olvek_Interface_RadarDevice_Serial_GetLastFailure(Device), port,
                           EditInt(IDC_EDIT_BAUD_RATE));
}

void COlvekKestroProToolDlg::OnConnect() {
    if (Connected == 0) {
        auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_PORT));
        const int index = combo != nullptr ? combo->currentIndex() : -1;
        if (index < 0 || combo->itemData(index).toInt() == -1) {
            ShowMessage(IDS_NO_DEVICE, IDS_ERROR, MESSAGE_ICON_ERROR, true);
        } else {
            QString port = combo->itemData(index, kPortOpenNameRole).toString();
            if (port.isEmpty()) {
                port = combo->itemText(index);
            }
            const int baud = EditInt(IDC_EDIT_BAUD_RATE);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const std::wstring name = port.toStdWString();
            const int opened = Olvek_Interface_RadarDevice_Serial_OpenByPortName(
                Device, name.c_str(), baud, 2, 1, 1, 150);
            if (opened != 0) {
                Olvek_Interface_RadarDevice_GetVersion(Device, FirmwareText);
                QApplication::restoreOverrideCursor();
                Connected = 1;
                RememberedPort = name;
                SetText(IDC_BUTTON_CONNECT, LoadString(IDS_DISCONNECT));
            } else {
                const QString detail = ConnectFailureDetail(port);
                QApplication::restoreOverrideCursor();
                Olvek_Interface_RadarDevice_Serial_Close(Device);
                ShowMessage(IDS_CONNECT_FAILED, IDS_ERROR, MESSAGE_ICON_ERROR, true, detail);
            }
        }
    } else {
        if (Running != 0) {
            // The button is disabled while acquiring; never close the port under the reader.
            KillStressTimer();
            StopAcquisition();
            Running = 0;
            ReplayMode = 0;
        }
        Olvek_Interface_RadarDevice_Serial_Close(Device);
        SetText(IDC_BUTTON_CONNECT, LoadString(IDS_CONNECT));
        Connected = 0;
        FirmwareText.Set("Unknown", -1);
    }
    UpdateControls();
    RefreshTargetInfo();
    SaveSettings();
}
