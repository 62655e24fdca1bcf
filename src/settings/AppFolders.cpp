// SPDX-License-Identifier: MIT
#include "settings/AppFolders.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/FileUtil.h"

namespace {

// Joined only to the XDG bases; a portable copy uses its program folder directly.
const char kAppFolderName[] = "KestroProTool";

std::string EnvOrEmpty(const char* name) {
    // getenv gives null for an unset variable, from which a std::string must not be built.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFromPasswd() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without a passwd entry still returns 0, but with found null, so both are checked.
    // pw_dir points into buffer and is copied into the returned string before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

// An XDG base folder: the variable when it holds an absolute path (relative values are to be
// ignored), else home joined with the fallback.
std::filesystem::path XdgBase(const std::string& variable, const std::string& home,
                              const char* fallback) {
    if (!variable.empty() && variable.front() == '/') {
        return variable;
    }
    // Without this check an empty home would yield the relative path ".config", which depends on
    // the working directory. The empty result tells ResolveAppFolders to fall back.
    if (home.empty()) {
        return {};
    }
    return std::filesystem::path(home) / fallback;
}

}  // namespace

FolderEnvironment CurrentFolderEnvironment() {
    FolderEnvironment env;
    env.XdgConfigHome = EnvOrEmpty("XDG_CONFIG_HOME");
    env.XdgDataHome = EnvOrEmpty("XDG_DATA_HOME");
    env.Home = EnvOrEmpty("HOME");
    env.XdgStateHome = EnvOrEmpty("XDG_STATE_HOME");
    // An empty HOME counts as unset, and the passwd entry takes its place.
    if (env.Home.empty()) {
        env.Home = HomeFromPasswd();
    }
    return env;
}

bool IsFolderWritable(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return false;
    }
    // mkstemp replaces the six X characters in place, so probe must be a modifiable string and
    // afterwards holds the real name that unlink needs. The name is unique, so no existing file is
    // touched.
    std::string probe = (folder / ".write-probe.XXXXXX").native();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool IsFolderPrivateToUser(const std::filesystem::path& folder) {
    struct stat st {};
    // stat follows links, so a linked folder is judged by its target. Mode 0755 passes, 0775 fails
    // on the group's write bit.
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsSystemProgramFolder(const std::filesystem::path& folder) {
    std::string f = folder.native();
    // Drops trailing slashes so that "/bin/" compares equal to "/bin"; a lone "/" is kept.
    while (f.size() > 1 && f.back() == '/') {
        f.pop_back();
    }
    // The slash in "/usr/" keeps a sibling such as "/usrlocal" from matching. The comparison is on
    // text alone: links are not resolved.
    return f == "/usr" || f.rfind("/usr/", 0) == 0 || f == "/bin" || f == "/sbin";
}

AppFolders ResolveAppFolders(const std::filesystem::path& programFolder,
                             const FolderEnvironment& env) {
    std::filesystem::path program = programFolder;
    if (program.empty()) {
        program = GetProgramFolder();
    }
    // The write probe comes last because it creates a file: system folders and folders open to
    // others are ruled out before anything is written there.
    if (!IsSystemProgramFolder(program) && IsFolderPrivateToUser(program) &&
        IsFolderWritable(program)) {
        return {program, program, program};
    }
    const std::filesystem::path config = XdgBase(env.XdgConfigHome, env.Home, ".config");
    const std::filesystem::path data = XdgBase(env.XdgDataHome, env.Home, ".local/share");
    const std::filesystem::path state = XdgBase(env.XdgStateHome, env.Home, ".local/state");
    AppFolders folders;
    // Without any home to go to, the program folder is still the best guess.
    folders.ConfigFolder = config.empty() ? program : config / kAppFolderName;
    // Each folder falls back on its own: with no home and only XDG_CONFIG_HOME=/c, settings go to
    // /c/KestroProTool while data and state use the program folder.
    folders.DataFolder = data.empty() ? program : data / kAppFolderName;
    folders.StateFolder = state.empty() ? program : state / kAppFolderName;
    return folders;
}

AppFolders ResolveAppFolders(const std::filesystem::path& programFolder) {
    return ResolveAppFolders(programFolder, CurrentFolderEnvironment());
}

std::filesystem::path SettingsFilePath(const AppFolders& folders) {
    return folders.ConfigFolder / "appConfig.xml";
}

std::filesystem::path LogFolderPath(const AppFolders& folders) {
    // Covers an AppFolders filled in by hand without a StateFolder.
    return (folders.StateFolder.empty() ? folders.DataFolder : folders.StateFolder) / "Log";
}

std::filesystem::path SaveDataFolderPath(const AppFolders& folders) {
    return folders.DataFolder / "SaveData";
}
