// SPDX-License-Identifier: MIT
// kestro-tool ended by SIGTERM or SIGINT closes as its close box does: the acquisition stops, the
// port is unlocked, and no lock file of the process stays behind, Qt's own included.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/Process.h"
#include "support/Wait.h"

namespace fs = std::filesystem;

namespace {

pid_t LockOwner(const fs::path& file) {
    const std::vector<uint8_t> bytes = testfiles::ReadAll(file);
    return static_cast<pid_t>(std::atoi(std::string(bytes.begin(), bytes.end()).c_str()));
}

// A port lock file in the folder that names pid as its owner.
bool PortLockOf(const fs::path& folder, pid_t pid) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind("LCK..", 0) == 0 &&
            LockOwner(entry.path()) == pid) {
            return true;
        }
    }
    return false;
}

// Lock files in the folder whose name holds what.
bool AnyLockNamed(const fs::path& folder, const std::string& what) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("LCK..", 0) == 0 && name.find(what) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Qt names its lock file after the descriptor path it opened, which holds the process id.
bool QtLockOf(pid_t pid) {
    const std::string mark = "_proc_" + std::to_string(pid) + "_fd_";
    for (const char* folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
        if (AnyLockNamed(folder, mark)) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(ToolSignals, TermAndIntCloseTheWindowAndLeaveNoLockFile) {
    const char* lockDir = std::getenv("KESTRO_LOCK_DIR");
    ASSERT_NE(lockDir, nullptr) << "the suite sets a private lock folder";
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        testfiles::TempDir dir;
        // Streams from its simulated module until the signal comes (the picture is never due).
        testproc::Child tool({KESTRO_TOOL, "--demo", "--screenshot", (dir.Path / "x.png").string(),
                              "--screenshot-delay", "600000"});
        ASSERT_TRUE(tool.WaitUntilCatching(sig, 20000));
        const pid_t pid = tool.ProcessId();
        ASSERT_TRUE(testwait::Until([&] { return PortLockOf(lockDir, pid); }));
        // Qt's own lock file goes as soon as the port is open, long before the end.
        EXPECT_TRUE(testwait::Until([&] { return !QtLockOf(pid); }));
        tool.Signal(sig);
        const testproc::Result r = tool.Wait(20000);
        EXPECT_FALSE(r.TimedOut);
        EXPECT_EQ(r.Signal, 0);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_FALSE(fs::exists(dir.Path / "x.png"));
        EXPECT_FALSE(QtLockOf(pid));
        EXPECT_FALSE(PortLockOf(lockDir, pid)) << lockDir;
    }
}
