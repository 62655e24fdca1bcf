// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/common/BaseString.h"
#include "platform/device/PortLock.h"
#include "platform/device/RadarDevice.h"
#include "sim/SimulatedModule.h"
#include "support/Files.h"

namespace {

constexpr int kBaud = 256000;

// Owns one library handle for the length of a scope. Copying is deleted because two owners would
// destroy the same H twice. A handle may be opened again after a refusal, which several tests rely
// on.
struct Handle {
    Handle() : H(Olvek_Interface_RadarDevice_Serial_Create()) {}
    ~Handle() { Olvek_Interface_RadarDevice_Serial_Destroy(H); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The library takes wide names, so the port is converted first. The result is 1 when the port
    // opened and 0 when it was refused; Failure() then tells why.
    int Open(const std::string& port) {
        const std::wstring name = AnsiToWide(port);
        return Olvek_Interface_RadarDevice_Serial_OpenByPortName(H, name.c_str(), kBaud, 2, 1, 1,
                                                                 150);
    }
    RadarOpenFailure Failure() const {
        return Olvek_Interface_RadarDevice_Serial_GetLastFailure(H);
    }
    OLVEK_RADAR_HANDLE H;
};

// Another program: a child process that optionally flocks a device, then waits until released.
class OtherProgram {
public:
    // Two pipes join parent and child: the child sends one byte over ready once it has tried the
    // lock, and closing release tells it to end. If a pipe cannot be made, Pid stays -1 and Ready
    // stays false, so the caller's assertion on Ready stops the test.
    explicit OtherProgram(const std::string& flockDevice = {}) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) {
            return;
        }
        Pid = fork();
        if (Pid == 0) {
            // Only async-signal-safe calls between fork and _exit.
            close(ready[0]);
            // The child must drop its own copy of the write end, or its read on release would
            // never see end of file.
            close(release[1]);
            char ok = '1';
            if (!flockDevice.empty()) {
                // This descriptor is deliberately kept open: the flock lasts as long as it does,
                // so the lock is held until _exit.
                const int fd = open(flockDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            }
            [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
            char c;
            // Nothing is ever written to this pipe. The read returns 0 when the parent closes its
            // end, or when the parent dies.
            n = read(release[0], &c, 1);
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise repeat test output.
            _exit(0);
        }
        // With the parent's write end closed, a child that dies before reporting gives end of file
        // here instead of a read that blocks for ever.
        close(ready[1]);
        close(release[0]);
        Release = release[1];
        char ok = '0';
        Ready = read(ready[0], &ok, 1) == 1 && ok == '1';
        close(ready[0]);
    }
    // The pipe is closed before the wait; the other way round, the child would wait for the close
    // and the parent for the child. The Pid test matters too, since waitpid(-1) would wait for
    // some unrelated child.
    ~OtherProgram() {
        if (Release >= 0) {
            close(Release);
        }
        if (Pid > 0) {
            waitpid(Pid, nullptr, 0);
        }
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    pid_t Pid = -1;
    bool Ready = false;

private:
    int Release = -1;
};

// A pid that no process has any more.
pid_t DeadPid() {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    // Reaping is what makes the pid dead: an unreaped child stays a zombie and still counts as an
    // existing process.
    waitpid(pid, nullptr, 0);
    return pid;
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lock file text: the pid right-aligned in ten columns, then a newline. Pid 1234 gives six spaces,
// "1234" and the newline, 11 characters, which fits the 16-byte buffer with its terminator.
std::string UucpPid(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// The lock file other programs look at for the module's device; skips where there is none.
std::filesystem::path LockFileOf(const CSimulatedModule& sim) {
    const std::string folder = CPortLock::LockFolder();
    if (folder.empty() || access(folder.c_str(), W_OK) != 0) {
        return {};
    }
    // The name comes from the device path and not from PortName(), which may be a link to it.
    return std::filesystem::path(folder) / CPortLock::LockFileName(sim.DevicePath());
}

}  // namespace

// The leading "/dev/" is dropped and a slash that remains becomes an underscore, so "pts/7" still
// gives a single file name inside the folder.
TEST(PortLock, LockFileNameIsKeyedByTheDeviceBelowDev) {
    EXPECT_EQ(CPortLock::LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(CPortLock::LockFileName("/dev/pts/7"), "LCK..pts_7");
}

TEST(PortLock, PortFlockedByAnotherProgramIsBusyAndStaysItsOwn) {
    CSimulatedModule sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // The child holds its flock before the constructor returns, so the open below cannot win a
    // race against it.
    OtherProgram other(sim.DevicePath());
    ASSERT_TRUE(other.Ready);

    Handle h;
    EXPECT_EQ(h.Open(sim.PortName()), 0);
    const RadarOpenFailure failure = h.Failure();
    EXPECT_EQ(failure.Kind, RADAR_OPEN_FAILURE_BUSY);
    EXPECT_EQ(failure.HolderPid, other.Pid);
    EXPECT_EQ(failure.Device, sim.DevicePath());
    EXPECT_TRUE(sim.ReceivedCommands().empty()) << "nothing may be written to a port in use";

    // A flock belongs to the open file description, so a fresh open in this process conflicts with
    // the child's lock as a stranger's would.
    const int fd = open(sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "the other program's lock must survive";
    close(fd);
}

TEST(PortLock, LiveLockFileIsRefusedAndKeptAStaleOneIsCleared) {
    CSimulatedModule sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    const std::filesystem::path lockFile = LockFileOf(sim);
    if (lockFile.empty()) {
        GTEST_SKIP() << "no writable lock folder";
    }
    // Removes the file even when an ASSERT leaves the test early. Removing a file that is already
    // gone is no error.
    struct RemoveAtEnd {
        std::filesystem::path P;
        ~RemoveAtEnd() { std::filesystem::remove(P); }
    } cleanup{lockFile};

    // Without a device argument the child takes no flock, so only the lock file can make the port
    // busy here.
    OtherProgram other;
    ASSERT_TRUE(other.Ready);
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the open looks at it.
    std::ofstream(lockFile) << UucpPid(other.Pid);
    Handle h;
    EXPECT_EQ(h.Open(sim.PortName()), 0);
    EXPECT_EQ(h.Failure().Kind, RADAR_OPEN_FAILURE_BUSY);
    EXPECT_EQ(h.Failure().HolderPid, other.Pid);
    EXPECT_EQ(ReadAll(lockFile), UucpPid(other.Pid)) << "a live owner's lock is never touched";

    std::ofstream(lockFile, std::ios::trunc) << UucpPid(DeadPid());
    ASSERT_EQ(h.Open(sim.PortName()), 1) << Olvek_Interface_RadarDevice_Serial_GetLastError(h.H);
    EXPECT_EQ(h.Failure().Kind, RADAR_OPEN_FAILURE_NONE);
    EXPECT_EQ(ReadAll(lockFile), UucpPid(getpid())) << "the stale lock is replaced by ours";
    Olvek_Interface_RadarDevice_Serial_Close(h.H);
    EXPECT_FALSE(std::filesystem::exists(lockFile)) << "our lock goes with the port";
}

// Anyone may put files in the lock folder. A FIFO under the lock's name used to hold the open
// for ever, and a lock file holding our own pid (left by an earlier process with our number)
// made the port "in use by another program" that was us.
TEST(PortLock, LockFilesThatHoldNoOtherProgramDoNotKeepThePort) {
    CSimulatedModule sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    const std::filesystem::path lockFile = LockFileOf(sim);
    if (lockFile.empty()) {
        GTEST_SKIP() << "no writable lock folder";
    }
    struct RemoveAtEnd {
        std::filesystem::path P;
        ~RemoveAtEnd() { std::filesystem::remove(P); }
    } cleanup{lockFile};
    // One kind of leftover under the lock's name; the port must open in spite of it.
    struct Case {
        const char* Name;
        bool Fifo;
        bool OursAfterOpen;  // replaced by our lock while the port is open
    };
    for (const Case& c : {Case{"FIFO", true, false}, Case{"our own pid", false, true}}) {
        SCOPED_TRACE(c.Name);
        // Each pass starts without the file, because mkfifo fails on a name that exists.
        std::filesystem::remove(lockFile);
        if (c.Fifo) {
            ASSERT_EQ(::mkfifo(lockFile.c_str(), 0644), 0);
        } else {
            std::ofstream(lockFile) << UucpPid(getpid());
        }
        Handle h;
        ASSERT_EQ(h.Open(sim.PortName()), 1)
            << Olvek_Interface_RadarDevice_Serial_GetLastError(h.H);
        if (c.OursAfterOpen) {
            EXPECT_EQ(ReadAll(lockFile), UucpPid(getpid()));
        } else {
            EXPECT_TRUE(std::filesystem::is_fifo(lockFile)) << "what is not a lock is left be";
        }
        Olvek_Interface_RadarDevice_Serial_Close(h.H);
    }
}

TEST(PortLock, SameDeviceThroughALinkAndItsPathOpensOnce) {
    testfiles::TempDir dir;
    // The link gives the module a port name that differs from its device path; the assertion below
    // makes sure two names are really being compared.
    SimOptions options;
    options.LinkPath = (dir.Path / "radar").string();
    CSimulatedModule sim(options);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    ASSERT_NE(sim.PortName(), sim.DevicePath());

    struct Case {
        std::string First, Second;
    };
    // Both orders are tried, since the second open must be refused whichever name the first one
    // used.
    for (const Case& c :
         {Case{sim.PortName(), sim.DevicePath()}, Case{sim.DevicePath(), sim.PortName()}}) {
        SCOPED_TRACE(c.First + " then " + c.Second);
        // Both handles live in this process, so the holder reported to b is our own pid. They are
        // destroyed after each pass, which frees the port for the next.
        Handle a, b;
        ASSERT_EQ(a.Open(c.First), 1) << Olvek_Interface_RadarDevice_Serial_GetLastError(a.H);
        // A program that only reads lock files looks for the device's own name, not the link's.
        if (const std::filesystem::path lockFile = LockFileOf(sim); !lockFile.empty()) {
            EXPECT_EQ(ReadAll(lockFile), UucpPid(getpid()));
        }
        EXPECT_EQ(b.Open(c.Second), 0);
        EXPECT_EQ(b.Failure().Kind, RADAR_OPEN_FAILURE_BUSY);
        EXPECT_EQ(b.Failure().HolderPid, getpid());
        Olvek_Interface_RadarDevice_Serial_Close(a.H);
        EXPECT_EQ(b.Open(c.Second), 1) << "a closed port is free again";
    }
}

TEST(PortLock, FailuresSayWhatKindTheyAre) {
    // One handle goes through three failures in a row, so each open must replace the reason left
    // by the one before.
    Handle h;
    const std::string missing = "/dev/kestro-no-such-port-" + std::to_string(getpid());
    EXPECT_EQ(h.Open(missing), 0);
    EXPECT_EQ(h.Failure().Kind, RADAR_OPEN_FAILURE_MISSING);
    EXPECT_EQ(h.Failure().Errno, ENOENT);

    // Not a serial line; root's own device names no group.
    EXPECT_EQ(h.Open("/dev/null"), 0);
    EXPECT_EQ(h.Failure().Kind, RADAR_OPEN_FAILURE_OTHER);
    EXPECT_EQ(h.Failure().OwnerGid, -1);
    EXPECT_TRUE(h.Failure().OwnerGroup.empty());

    // The port itself opens, but Open() asks for a probe and a mute module never replies to it.
    SimOptions mute;
    mute.Mute = true;
    CSimulatedModule sim(mute);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    EXPECT_EQ(h.Open(sim.PortName()), 0);
    EXPECT_EQ(h.Failure().Kind, RADAR_OPEN_FAILURE_NO_ANSWER);
}
