// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/common/PtrList.h"

struct SerialPortInfo {
    std::string Name;          // device path, e.g. /dev/ttyUSB0
    std::string Description;   // what the system or the announcing program says about it
    std::string StableName;    // a /dev/serial/by-id link to the same device, empty when none
    std::string SerialNumber;  // the USB adapter's serial number, empty when it has none
    bool Announced = false;    // a simulated module announced it
};

// Present serial ports: those the system lists, then those that running simulated modules
// announce (entries of ended processes, files above a few kilobytes, links, and names that are not
// an absolute path of printable characters are ignored). Names and descriptions are as given:
// show them through EscapeControlCharacters (DisplayText.h).
std::vector<SerialPortInfo> EnumSerialPorts();

// The link in folder (the system's /dev/serial/by-id by default) that leads to the same device as
// path: a name that stays when the kernel numbers the ports in another order. Empty when none.
std::string StableSerialPortName(const std::string& path,
                                 const std::string& folder = "/dev/serial/by-id");

// Fills list with one heap wide string (wchar_t*) per port name; free with FreeSerialPortNameA.
int EnumSerialPortNameW(CPtrListCtrl& list);
void FreeSerialPortNameA(CPtrListCtrl& list);

// Folder where simulated modules announce their ports: $XDG_RUNTIME_DIR/KestroProTool/ports, or
// without that variable /tmp/kestro-runtime-UID/KestroProTool/ports. It is used, for announcing
// and for listing, only when the runtime folder and the folders below it belong to the user and
// nobody else may write them: in a folder others can write, another user could plant links that
// an announcement writes through, or ports that every list shows. The /tmp fallback is created
// private (0700).
std::string SerialPortAnnounceFolder();
// Creates the announcement folder if need be; false, with the reason, when it cannot be trusted.
bool PrepareSerialPortAnnounceFolder(std::string& why);
// Announces a port for this process. Returns the announcement file's path (empty on failure).
std::string AnnounceSerialPort(const std::string& portPath, const std::string& description);
// Removes an announcement made by AnnounceSerialPort.
void WithdrawSerialPort(const std::string& announcementFile);
