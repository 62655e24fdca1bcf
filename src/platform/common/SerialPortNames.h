#pragma once

#include <string>
#include <vector>

#include "PtrList.h"

struct SerialPortInfo {
    std::string Name;         // device path, e.g. /dev/ttyUSB0
    std::string Description;  // what the system or the announcing program says about it
    bool Announced = false;   // a simulated module announced it
};

// Present serial ports: those the system lists, then those that running simulated modules
// announce (entries of ended processes are ignored).
std::vector<SerialPortInfo> EnumSerialPorts();

// Fills list with one heap wide string (wchar_t*) per port name; free with FreeSerialPortNameA.
int EnumSerialPortNameW(CPtrListCtrl& list);
void FreeSerialPortNameA(CPtrListCtrl& list);

// Folder where simulated modules announce their ports.
std::string SerialPortAnnounceFolder();
// Announces a port for this process. Returns the announcement file's path (empty on failure).
std::string AnnounceSerialPort(const std::string& portPath, const std::string& description);
// Removes an announcement made by AnnounceSerialPort.
void WithdrawSerialPort(const std::string& announcementFile);
