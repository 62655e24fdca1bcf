// SPDX-License-Identifier: MIT
// Port list, Connect and Disconnect.

#include <set>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>

#include "main/ConnectFailureText.h"
#include "main/OlvekKestroProToolDlg.h"
#include "platform/common/BaseString.h"
#include "platform/common/DbgOutput.h"
#include "platform/common/DisplayText.h"
#include "platform/common/SerialPortNames.h"

namespace {

// Item data of the port list: the name to open, the stable one where the port has one, so that
// the connection (and a reconnect) follows the device, not its number.
constexpr int kPortOpenNameRole = Qt::UserRole;

}  // namespace

// The ports to list: a port named at start and the simulated module first, then the system's,
// each once, with its description and stable name.
std::vector<ListedPort> COlvekKestroProToolDlg::PortList() const {
    std::vector<ListedPort> list;
    std::set<std::string> listed;
    auto add = [&](const std::string& name, const std::string& description,
                   const std::string& stableName, bool simulated) {
        if (!name.empty() && listed.insert(name).second) {
            list.push_back({name, description, stableName, simulated});
        }
    };
    add(Context.StartPort, "", "", false);
    for (const std::string& name : Context.PreferredPorts) {
        add(name, "", "", true);
    }
    // The system's descriptions are the devices' own names; an announced port is a simulator's.
    for (const SerialPortInfo& port : EnumSerialPorts()) {
        std::string description = port.Announced ? std::string() : port.Description;
        // Two adapters of one kind share their product name; the serial number tells them apart.
        if (!port.Announced && !port.SerialNumber.empty()) {
            const QString serial = QString::fromStdString(port.SerialNumber);
            description =
                (description.empty() ? LoadString(IDS_PORT_SERIAL_ONLY).arg(serial)
                                     : LoadString(IDS_PORT_WITH_SERIAL)
                                           .arg(QString::fromStdString(description), serial))
                    .toStdString();
        }
        add(port.Name, description, port.StableName, port.Announced);
    }
    return list;
}

namespace {

void FillPortBox(QComboBox* combo, const std::vector<ListedPort>& ports) {
    combo->clear();
    for (const ListedPort& port : ports) {
        // The kernel's name first, as the list always showed it, the stable one beside it; names
        // from other processes and devices are shown escaped.
        QString text = QString::fromStdString(EscapeControlCharacters(port.Name));
        if (!port.StableName.empty()) {
            text += QStringLiteral("  (") +
                    QString::fromStdString(EscapeControlCharacters(
                        port.StableName.substr(port.StableName.rfind('/') + 1))) +
                    QLatin1Char(')');
        }
        combo->addItem(
            text, QString::fromStdString(port.StableName.empty() ? port.Name : port.StableName));
        const QString description =
            port.Simulated ? LoadString(IDS_PORT_SIMULATED)
                           : QString::fromStdString(EscapeControlCharacters(port.Description));
        if (!description.isEmpty()) {
            combo->setItemData(combo->count() - 1, description, Qt::ToolTipRole);
        }
    }
}

}  // namespace

void COlvekKestroProToolDlg::OnRefresh() {
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_PORT));
    if (combo == nullptr) {
        return;
    }
    ListedPorts = PortList();
    FillPortBox(combo, ListedPorts);
    SelectRememberedPort();
}

// Ports appear and disappear (a USB adapter plugged in, a simulator started): the list follows
// without Refresh and keeps the port that was selected when it is still there. The link of an
// idle connection is looked at too, since no reader would see it go.
void COlvekKestroProToolDlg::WatchPorts() {
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_PORT));
    if (combo == nullptr || Destroyed) {
        return;
    }
    std::vector<ListedPort> ports = PortList();
    if (ports != ListedPorts && !combo->view()->isVisible()) {
        const QVariant selected = combo->currentData(kPortOpenNameRole);
        ListedPorts = std::move(ports);
        const QSignalBlocker quiet(combo);
        FillPortBox(combo, ListedPorts);
        const int index = selected.isValid() ? combo->findData(selected, kPortOpenNameRole) : -1;
        combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
    }
    if (Control.CheckIdleLink()) {
        DbgOutputA(2, "Window: %s went away while connected: %s\r\n", Session->Port().c_str(),
                   Control.LinkLoss().Text.c_str());
        SetText(IDC_BUTTON_CONNECT, LoadString(IDS_CONNECT));
        ParamState.OnConnectionChanged();
        ShowParameterState();
        UpdateControls();
        RefreshTargetInfo();  // says why until the next connection or start
    }
}

void COlvekKestroProToolDlg::SelectRememberedPort() {
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_PORT));
    if (combo == nullptr) {
        return;
    }
    if (!Context.StartPort.empty() && !Initialised) {
        combo->setCurrentIndex(0);  // named on the command line: listed first
        return;
    }
    const int remembered =
        RememberedPort.empty()
            ? -1
            : combo->findData(QString::fromStdWString(RememberedPort), kPortOpenNameRole);
    combo->setCurrentIndex(remembered >= 0 ? remembered : (combo->count() > 0 ? 0 : -1));
}

QString COlvekKestroProToolDlg::ConnectFailureDetail(const QString& port) const {
    return WordOpenFailure(Session->Module().LastFailure(), port, EditInt(IDC_EDIT_BAUD_RATE));
}

void COlvekKestroProToolDlg::OnConnect() {
    if (!Control.IsConnected()) {
        auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_PORT));
        const int index = combo != nullptr ? combo->currentIndex() : -1;
        if (index < 0) {
            ShowMessage(IDS_NO_DEVICE, IDS_ERROR, MESSAGE_ICON_ERROR, true);
        } else {
            QString port = combo->itemData(index, kPortOpenNameRole).toString();
            if (port.isEmpty()) {
                port = combo->itemText(index);
            }
            const int baud = EditInt(IDC_EDIT_BAUD_RATE);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const bool opened = Control.Connect(port.toStdString(), baud);
            if (opened) {
                QApplication::restoreOverrideCursor();
                RememberedPort = port.toStdWString();
                SetText(IDC_BUTTON_CONNECT, LoadString(IDS_DISCONNECT));
                // What the window shows is the module's from the start, or marked as not read.
                ParamState.OnConnectionChanged();
                UpdateControls();
                ReadParameters(false);
            } else {
                const QString detail = ConnectFailureDetail(port);
                QApplication::restoreOverrideCursor();
                ShowMessage(IDS_CONNECT_FAILED, IDS_ERROR, MESSAGE_ICON_ERROR, true, detail);
            }
        }
    } else {
        if (Control.IsRunning()) {
            // The button is disabled while acquiring; never close the port under the reader.
            KillStressTimer();
            StopAcquisition();
        }
        // Nothing is connected: no report of it stays on show.
        Control.Disconnect();
        SetText(IDC_BUTTON_CONNECT, LoadString(IDS_CONNECT));
        ParamState.OnConnectionChanged();
        ShowParameterState();
    }
    UpdateControls();
    RefreshTargetInfo();
    SaveSettings();
}
