// SPDX-License-Identifier: MIT
#pragma once

// Exclusive use of a serial device, held the way the other serial programs of this system hold
// it: flock() on an open descriptor of the tty and a uucp lock file (LCK..name, the owner's pid in
// ASCII) in the system's lock folder, both keyed by the device itself rather than by the name
// that was typed.

#include <string>

struct PortLockFailure {
    enum class Kind { None, Busy, Permission, Missing, Other };
    Kind What = Kind::None;
    int Errno = 0;
    int HolderPid = 0;  // who holds a busy port, 0 when not known
    std::string Text;   // the operating system's words, for the diagnostic log
};

class CPortLock {
public:
    CPortLock() = default;
    ~CPortLock() { Release(); }
    CPortLock(const CPortLock&) = delete;
    CPortLock& operator=(const CPortLock&) = delete;

    // Resolves path to its device, opens it and takes both locks. A lock file whose owner is
    // alive is refused and left alone; one whose owner has ended is removed.
    bool Acquire(const std::string& path, PortLockFailure& failure);
    void Release();

    bool Held() const { return Fd >= 0; }
    // The device of the last Acquire, e.g. /dev/ttyUSB0 for /dev/serial/by-id/usb-...
    const std::string& DevicePath() const { return Device; }
    // A name of the locked device that the caller may open again; opening it never goes through
    // another program's idea of whose lock file is stale.
    std::string OpenablePath() const;

    // Folder holding the uucp lock files, empty when the system has none usable.
    static std::string LockFolder();
    // Lock file name for a device path: LCK.. + the path below /dev with '/' as '_'.
    static std::string LockFileName(const std::string& devicePath);

private:
    bool TakeLockFile(PortLockFailure& failure);

    int Fd = -1;
    std::string Device;
    std::string LockFile;  // ours to remove, empty when none was made
};
