// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

// Where the program keeps its files. Next to the program when that folder is its own (a portable
// copy): writable, belonging to the user who runs it and not writable by anyone else — a shared
// folder would let another user plant links and files where the settings, the log and the
// recordings are written. Otherwise, as for an installed program, in the user's XDG folders.
struct AppFolders {
    std::filesystem::path ConfigFolder;  // holds appConfig.xml
    std::filesystem::path DataFolder;    // holds SaveData/
    // Holds Log/: logs are state to keep for a while, not data (XDG_STATE_HOME). Empty: the data
    // folder's.
    std::filesystem::path StateFolder;
};

// The environment the choice depends on; empty strings stand for unset variables.
struct FolderEnvironment {
    std::string XdgConfigHome;
    std::string XdgDataHome;
    std::string Home;
    std::string XdgStateHome;
};

FolderEnvironment CurrentFolderEnvironment();

// programFolder empty: the folder of the running program.
AppFolders ResolveAppFolders(const std::filesystem::path& programFolder,
                             const FolderEnvironment& env);
AppFolders ResolveAppFolders(const std::filesystem::path& programFolder = {});

// True when a file can be created in the folder (tried, not guessed from permission bits).
bool IsFolderWritable(const std::filesystem::path& folder);
// True when the folder belongs to the (effective) user and neither its group nor others may write
// it. Says nothing of whether the user may write it.
bool IsFolderPrivateToUser(const std::filesystem::path& folder);
// True for the system's program folders (/usr/..., /bin, /sbin): a program there is installed
// even when the folder happens to be writable (as it is for root).
bool IsSystemProgramFolder(const std::filesystem::path& folder);

std::filesystem::path SettingsFilePath(const AppFolders& folders);    // appConfig.xml
std::filesystem::path LogFolderPath(const AppFolders& folders);       // Log
std::filesystem::path SaveDataFolderPath(const AppFolders& folders);  // SaveData
