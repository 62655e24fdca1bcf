// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/XMLParser.h"

inline constexpr int kSettingsMaxGateCount = 24;
// Longest path kept from the file or an edit field, in characters.
inline constexpr size_t kSettingsMaxPathChars = 259;
// Longest language name taken from the file.
inline constexpr size_t kSettingsMaxLanguageChars = 31;
// A settings file above this size is not read into memory; it is treated as one that does not
// parse (kept as appConfig.xml.bad, defaults used). Eleven attributes need a few hundred bytes;
// the cap bounds what a parse of anything else can cost.
inline constexpr int64_t kSettingsMaxFileBytes = 1024LL * 1024;

inline constexpr uint16_t kSettingsDefaultMovingSensitivity = 20;
inline constexpr uint16_t kSettingsDefaultMotionlessSensitivity = 40;

// The values the main window moves between its controls and appConfig.xml. Each field names the
// attribute it comes from; fields that mirror an edit field hold the edit's value.
struct AppSettings {
    int32_t BaudRate = 256000;                    // BaudRate
    int32_t DebugMode = 1;                        // DebugMode (engineering mode check box)
    std::filesystem::path LastReplayFile;         // LastReplayFile
    int32_t SaveData = 0;                         // SaveData
    std::filesystem::path SaveDataPath;           // SaveDataPath
    int32_t FarthestMovingGate = 23;              // MotionGateMax - 1
    int32_t FarthestMotionlessGate = 23;          // MotionlessGateMax - 1
    int32_t NoOneDelay = 3;                       // OffTime, seconds
    int32_t GateCount = 24;                       // GateCount, 1..24
    std::vector<uint16_t> MovingSensitivity;      // MotionSensing, GateCount entries after load
    std::vector<uint16_t> MotionlessSensitivity;  // MotionlessSensing
    // PortName: the port last connected, by its stable name where it has one. Written only once
    // there is one, so a file of a program that never connected stays as it was.
    std::wstring PortName;

    // Read from the file only; SaveSettings never writes them.
    std::wstring Language;              // Language, empty when absent
    int32_t StressTest = 0;             // StressTest
    int32_t StressTestInterval = 5000;  // StressTestInterval, milliseconds
    int32_t MCUResetEnable = 0;         // MCUResetEnable
    int32_t ReplayInterval = 100;       // ReplayInterval, milliseconds
};

// The defaults, with the record folder (normally SaveDataFolderPath) and "ABDData.dat" in it as
// the replay file.
AppSettings DefaultAppSettings(const std::filesystem::path& saveDataFolder);

// A path cut to kSettingsMaxPathChars characters, as the settings file keeps it.
std::filesystem::path CutSettingsPath(const std::filesystem::path& path);

// Reads the AppConfig element into settings, which holds the defaults on entry: a missing, empty
// or non-numeric value keeps its default, the gate values are limited to 1..24, the lists are
// re-dimensioned to GateCount and filled from the defaults first. Afterwards the SaveDataPath
// folder is created (with its parents).
void LoadSettings(const XMLParser& document, AppSettings& settings);

// Writes the eleven saved attributes into the AppConfig element (in place where they exist, in
// any case of the name; appended otherwise) and saves the document to path. Without an AppConfig
// element the document is saved unchanged. The result is the save's.
bool SaveSettings(const AppSettings& settings, XMLParser& document,
                  const std::filesystem::path& path);

// An edit field's text as a signed integer; a text that is not a number gives 0.
int32_t EditTextToInt32(const std::wstring& text);

// The list form of a sensitivity array: "%d, " for each of the first count entries.
std::string FormatSensitivityList(const std::vector<uint16_t>& values, int count);

struct SettingsOpenResult {
    bool FileRead = false;     // the file was found and read (or was too large to read)
    bool Parsed = false;       // the whole file parsed
    bool Foreign = false;      // ... but is not a settings document (a root other than AppConfig)
    bool KeptBadCopy = false;  // an unparsable or foreign file was copied to appConfig.xml.bad
    bool Created = false;      // AppConfig was missing and has been appended
    bool Saved = false;        // ... and the document was saved at once
};

// Start-up: removes what killed saves left behind, reads the settings file into document, keeps
// a file that does not parse whole or is not a settings document as path + ".bad" (and starts
// from an empty document), and when there is no AppConfig element appends one and saves at once
// (creating the folder first). A missing or broken file is not an error.
SettingsOpenResult OpenSettingsDocument(XMLParser& document, const std::filesystem::path& path,
                                        int64_t maxFileBytes = kSettingsMaxFileBytes);

// The AppConfig element of the document (null when there is none).
XMLNode FindAppConfig(const XMLParser& document);
