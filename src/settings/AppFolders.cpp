// SPDX-License-Identifier: MIT
#include "AppFolders.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BaseString.h"
#include "FileUtil.h"

namespace {

const wchar_t kAppFolderName[] = L"KestroProTool";

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFromPasswd() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

// An XDG base folder: the variable when it holds an absolute path (relative values are to be
// ignored), else home joined with the fallback.
std::wstring XdgBase(const std::string& variable, const std::string& home,
                     const wchar_t* fallback) {
    if (!variable.empty() && variable.front() == '/') {
        return AnsiToWide(variable);
    }
    if (home.empty()) {
        return {};
    }
    std::wstring out;
    CombinePathNameW(out, AnsiToWide(home).c_str(), fallback);
    return out;
}

std::wstring Join(const std::wstring& folder, const wchar_t* name) {
    std::wstring out;
    CombinePathNameW(out, folder.c_str(), name);
    return out;
}

}  // namespace

FolderEnvironment CurrentFolderEnvironment() {
    FolderEnvironment env;
    env.XdgConfigHome = EnvOrEmpty("XDG_CONFIG_HOME");
    env.XdgDataHome = EnvOrEmpty("XDG_DATA_HOME");
    env.Home = EnvOrEmpty("HOME");
    if (env.Home.empty()) {
        env.Home = HomeFromPasswd();
    }
    return env;
}

bool IsFolderWritable(const std::wstring& folder) {
    if (folder.empty()) {
        return false;
    }
    std::string probe = PathToNative(Join(folder, L".write-probe.XXXXXX").c_str());
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool IsFolderPrivateToUser(const std::wstring& folder) {
    struct stat st {};
    return !folder.empty() && ::stat(PathToNative(folder.c_str()).c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsSystemProgramFolder(const std::wstring& folder) {
    std::wstring f = folder;
    while (f.size() > 1 && f.back() == L'/') {
        f.pop_back();
    }
    return f == L"/usr" || f.rfind(L"/usr/", 0) == 0 || f == L"/bin" || f == L"/sbin";
}

AppFolders ResolveAppFolders(const std::wstring& programFolder, const FolderEnvironment& env) {
    std::wstring program = programFolder;
    if (program.empty()) {
        GetProgramPathW(0, program);
    }
    if (!IsSystemProgramFolder(program) && IsFolderPrivateToUser(program) &&
        IsFolderWritable(program)) {
        return {program, program};
    }
    const std::wstring config = XdgBase(env.XdgConfigHome, env.Home, L".config");
    const std::wstring data = XdgBase(env.XdgDataHome, env.Home, L".local/share");
    AppFolders folders;
    // Without any home to go to, the program folder is still the best guess.
    folders.ConfigFolder = config.empty() ? program : Join(config, kAppFolderName);
    folders.DataFolder = data.empty() ? program : Join(data, kAppFolderName);
    return folders;
}

AppFolders ResolveAppFolders(const std::wstring& programFolder) {
    return ResolveAppFolders(programFolder, CurrentFolderEnvironment());
}

std::wstring SettingsFilePath(const AppFolders& folders) {
    return Join(folders.ConfigFolder, L"appConfig.xml");
}

std::wstring LogFolderPath(const AppFolders& folders) {
    return Join(folders.DataFolder, L"Log");
}

std::wstring SaveDataFolderPath(const AppFolders& folders) {
    return Join(folders.DataFolder, L"SaveData");
}
