// SPDX-License-Identifier: MIT
// Port announcements are read from a folder other processes write: only a folder of the user's
// own is used, and nothing in it can make a list show raw control bytes, read without bound or
// write through a link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/common/DisplayText.h"
#include "platform/common/SerialPortNames.h"

namespace fs = std::filesystem;

namespace {

// Sets XDG_RUNTIME_DIR (or unsets it, for an empty value) for the scope.
class RuntimeDir {
public:
    explicit RuntimeDir(const std::string& value) {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Keeps "unset" apart from "set to an empty string", so the destructor can restore either.
        Had = old != nullptr;
        // Copied, because the pointer from getenv may no longer be valid once the variable is
        // changed.
        Old = Had ? old : "";
        if (value.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
        }
    }
    ~RuntimeDir() {
        if (Had) {
            ::setenv("XDG_RUNTIME_DIR", Old.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    bool Had = false;
    std::string Old;
};

fs::path FreshFolder(const std::string& tag) {
    // mkdtemp replaces the X characters in place, so this must be a writable string and afterwards
    // holds the real name. The folder is created with mode 0700; on failure the path returned is
    // empty.
    std::string pattern =
        (fs::temp_directory_path() / ("kestro-ports-" + tag + ".XXXXXX")).string();
    return ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

// Leaves out the ports the machine really has, so the counts depend only on what a test planted.
std::vector<SerialPortInfo> Announced() {
    std::vector<SerialPortInfo> out;
    for (auto& p : EnumSerialPorts()) {
        if (p.Announced) {
            out.push_back(p);
        }
    }
    return out;
}

void Plant(const fs::path& file, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // anyone lists the folder.
    std::ofstream(file, std::ios::binary) << text;
}

mode_t ModeOf(const fs::path& p) {
    // lstat does not follow links, so a link reports its own mode. The mask keeps the sticky bit,
    // and 0 stands for a failed call.
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(DisplayText, ControlCharactersAndBrokenUtf8AreEscaped) {
    // The C1 literal is split because a hex escape takes every hex digit after it and would
    // swallow the 31. C2 9B is a control character while C2 A0, just past that range, passes
    // unchanged. Overlong, surrogate and cut-off sequences are escaped byte by byte, and a
    // backslash is doubled so that real text cannot pass for an escape.
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"CP2102 USB to UART 中文 é", "CP2102 USB to UART 中文 é"},
        {"a\x1b]0;owned\x07z", "a\\x1b]0;owned\\x07z"},
        {"one\nport\r\t", "one\\x0aport\\x0d\\x09"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xc2\\x9b31m"},  // CSI as a C1 control
        {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},
        {"bad \xff \xc0\xaf \xe4\xb8", "bad \\xff \\xc0\\xaf \\xe4\\xb8"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(EscapeControlCharacters(in), out) << in;
    }
}

TEST(PortAnnouncements, OnlyWellFormedSmallFilesOfAPrivateFolderAreListed) {
    const fs::path runtime = FreshFolder("own");
    ASSERT_FALSE(runtime.empty());
    RuntimeDir env(runtime.string());
    std::string why;
    // The folder is derived from XDG_RUNTIME_DIR, so env has to be in place before this call.
    ASSERT_TRUE(PrepareSerialPortAnnounceFolder(why)) << why;
    const fs::path ports = SerialPortAnnounceFolder();
    // The second line of an announcement is a process id. This process is running, so the files
    // below that carry its id cannot be dropped as stale.
    const std::string alive = std::to_string(::getpid());

    Plant(ports / "a-good.port", "/dev/null\n" + alive + "\nplain\x1b[2J\n");
    Plant(ports / "b-huge.port", "/dev/zero\n" + alive + "\n" + std::string(1 << 20, 'x') + "\n");
    Plant(ports / "c-control.port", "/dev/null\x1b[31m\n" + alive + "\nx\n");
    Plant(ports / "d-relative.port", "dev/null\n" + alive + "\nx\n");
    // The number lies above the largest process id Linux hands out, so no such process can exist.
    // The device itself does, which leaves the dead process as the reason to skip it.
    Plant(ports / "e-dead.port", "/dev/full\n999999999\nx\n");
    Plant(runtime / "elsewhere", "/dev/tty\n" + alive + "\nlinked\n");
    fs::create_symlink(runtime / "elsewhere", ports / "f-link.port");

    const auto listed = Announced();
    // Of the six entries in the folder only a-good.port passes; each of the others breaks one
    // rule.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Name, "/dev/null");
    // Listed as given; shown escaped.
    EXPECT_EQ(EscapeControlCharacters(listed[0].Description), "plain\\x1b[2J");
    fs::remove_all(runtime);
}

TEST(PortAnnouncements, AFolderOthersMayWriteIsNeitherReadNorWritten) {
    const fs::path runtime = FreshFolder("shared");
    ASSERT_FALSE(runtime.empty());
    fs::create_directories(runtime / "KestroProTool" / "ports");
    Plant(runtime / "KestroProTool" / "ports" / "planted.port",
          "/dev/null\n" + std::to_string(::getpid()) + "\nplanted\n");
    // One level is opened up per turn and closed again at its end, so each refusal comes from that
    // level alone. The planted file names a live process and a real device, so an empty list is
    // due to the folder's mode.
    for (const fs::path& shared :
         {runtime, runtime / "KestroProTool", runtime / "KestroProTool" / "ports"}) {
        SCOPED_TRACE(shared);
        // World-writable with the sticky bit, as /tmp is: the sticky bit does not make the folder
        // acceptable.
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        RuntimeDir env(runtime.string());
        EXPECT_TRUE(Announced().empty());
        EXPECT_EQ(AnnounceSerialPort("/dev/null", "mine"), "");
        std::string why;
        EXPECT_FALSE(PrepareSerialPortAnnounceFolder(why));
        EXPECT_NE(why.find("other users"), std::string::npos) << why;
        ASSERT_EQ(::chmod(shared.c_str(), 0700), 0);
    }
    fs::remove_all(runtime);
}

TEST(PortAnnouncements, AnAnnouncementNeverWritesThroughALink) {
    const fs::path runtime = FreshFolder("link");
    ASSERT_FALSE(runtime.empty());
    RuntimeDir env(runtime.string());
    std::string why;
    ASSERT_TRUE(PrepareSerialPortAnnounceFolder(why)) << why;
    const fs::path ports = SerialPortAnnounceFolder();
    Plant(runtime / "precious", "precious");
    // The process id, then the device path with its slashes turned into underscores. The link
    // below takes this name plus ".tmp", where the announcement is first written.
    const std::string name = std::to_string(::getpid()) + "_dev_null.port";
    fs::create_symlink(runtime / "precious", ports / (name + ".tmp"));
    const std::string file = AnnounceSerialPort("/dev/null", "mine");
    ASSERT_EQ(file, (ports / name).string());
    std::string precious;
    std::getline(std::ifstream(runtime / "precious"), precious);
    EXPECT_EQ(precious, "precious");
    // ModeOf does not follow links, so 0600 also shows that the announcement is a plain file and
    // not the planted link.
    EXPECT_EQ(ModeOf(file), 0600u);
    WithdrawSerialPort(file);
    fs::remove_all(runtime);
}

// Runs f in a child process as user 4321 (root only); its exit code.
template <typename F>
int AsOtherUser(F f) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. Code 99 marks a failed switch. The child leaves through _exit, so it neither runs
        // the parent's exit handlers nor flushes its copied output buffers.
        if (::setresgid(4321, 4321, 4321) != 0 || ::setresuid(4321, 4321, 4321) != 0) {
            ::_exit(99);
        }
        ::_exit(f());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 tells a child ended by a signal from one that returned a code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PortAnnouncements, TheTmpFallbackIsPrivateAndRefusedWhenSomeoneElseMadeIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    RuntimeDir env("");
    // The number is the user id that AsOtherUser switches to.
    const fs::path fallback = "/tmp/kestro-runtime-4321";
    fs::remove_all(fallback);
    // Missing: created 0700 and used.
    EXPECT_EQ(AsOtherUser([] { return AnnounceSerialPort("/dev/null", "mine").empty() ? 1 : 0; }),
              0);
    EXPECT_EQ(ModeOf(fallback), 0700u);
    fs::remove_all(fallback);

    // Made beforehand by another user (here root), with a port planted in it.
    fs::create_directories(fallback / "KestroProTool" / "ports");
    // This is mode 0777, so user 4321 can enter the folder; a refusal must come from its owner or
    // mode and not from a denied access.
    fs::permissions(fallback, fs::perms::all);
    Plant(fallback / "KestroProTool" / "ports" / "planted.port",
          "/dev/null\n" + std::to_string(::getpid()) + "\nplanted\n");
    EXPECT_EQ(AsOtherUser([] {
                  // Counts an accepted announcement and each listed port, so exit code 0 means the
                  // folder was neither written nor read.
                  int failures = AnnounceSerialPort("/dev/null", "mine").empty() ? 0 : 1;
                  for (const auto& p : EnumSerialPorts()) {
                      failures += p.Announced ? 1 : 0;
                  }
                  return failures;
              }),
              0);
    fs::remove_all(fallback);
}

}  // namespace
