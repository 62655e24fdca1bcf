// SPDX-License-Identifier: MIT
#include "settings/AppSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/BaseString.h"
#include "platform/common/DigitalParse.h"
#include "platform/common/FileUtil.h"
#include "settings/AtomicFile.h"

namespace {

const char kAppConfig[] = "AppConfig";

void ReadInt(XMLNode node, const char* name, int32_t& value) {
    const char* text = node.GetAttribute(name);
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    int32_t parsed = 0;
    // The conversion zeroes its output on failure; the default must survive that.
    if (DigtalStringToValue(text, -1, &parsed, DIGITAL_TYPE_INT32)) {
        value = parsed;
    }
}

std::wstring CutText(std::wstring text, size_t maxChars) {
    if (text.size() > maxChars) {
        text.resize(maxChars);
    }
    return text;
}

// A present attribute replaces the value, even when it is empty; bytes that are not valid UTF-8
// give an empty text rather than a guessed one.
void ReadText(XMLNode node, const char* name, std::wstring& value, size_t maxChars) {
    const char* text = node.GetAttribute(name);
    if (text == nullptr) {
        return;
    }
    std::wstring wide;
    if (!AnsiToWide(text, wide)) {
        wide.clear();
    }
    value = CutText(std::move(wide), maxChars);
}

// A path attribute: read as ReadText reads a text (bytes that are not UTF-8 give an empty path).
void ReadPath(XMLNode node, const char* name, std::filesystem::path& value) {
    std::wstring text;
    if (node.GetAttribute(name) == nullptr) {
        return;
    }
    ReadText(node, name, text, kSettingsMaxPathChars);
    value = PathFromWide(text);
}

int32_t LimitGate(int32_t value) {
    return std::clamp(value, 1, kSettingsMaxGateCount);
}

void ReadList(XMLNode node, const char* name, std::vector<uint16_t>& values, int count,
              uint16_t fallback) {
    values.assign(static_cast<size_t>(count), fallback);
    const char* text = node.GetAttribute(name);
    if (text != nullptr) {
        ParseDigitalArrayValue(text, -1, ",;", 2, 0, 4, values.data(), count);
    }
}

// Reads at most limit bytes of fd into bytes; false on a read error.
bool ReadUpTo(int fd, size_t limit, std::string& bytes) {
    bytes.clear();
    char chunk[1 << 16];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

// Sets the file aside as path.bad: a fresh file in place of whatever was there (a link is
// replaced, never followed), with the original's permissions, so a private file stays private.
// A file too large to read is moved aside instead of copied: a copy of a sparse gigabyte would
// fill the disk with zeros.
bool KeepBadCopy(const std::string& path, const std::string& bytes, bool whole, mode_t mode,
                 const std::string& badCopy) {
    if (whole) {
        return WriteFileAtomically(badCopy, bytes.data(), bytes.size(),
                                   static_cast<int>(mode & 0777));
    }
    return ::rename(path.c_str(), badCopy.c_str()) == 0;
}

// A parsed document is the program's own when its only top-level element is AppConfig (or when
// it has none yet). Anything else is some other program's file, reached by mistake or by a link.
bool IsSettingsDocument(const XMLParser& document) {
    int elements = 0;
    for (pugi::xml_node n = document.Document().first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) {
            continue;
        }
        if (++elements > 1 || !XMLNameEquals(n.name(), kAppConfig)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::filesystem::path CutSettingsPath(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    // Counted in characters (UTF-8 lead bytes); a path within the limit stays byte for byte.
    size_t chars = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80 &&
            ++chars > kSettingsMaxPathChars) {
            return std::filesystem::path(bytes.substr(0, i));
        }
    }
    return path;
}

AppSettings DefaultAppSettings(const std::filesystem::path& saveDataFolder) {
    AppSettings settings;
    settings.SaveDataPath = saveDataFolder;
    settings.LastReplayFile = saveDataFolder / "ABDData.dat";
    settings.MovingSensitivity.assign(kSettingsMaxGateCount, kSettingsDefaultMovingSensitivity);
    settings.MotionlessSensitivity.assign(kSettingsMaxGateCount,
                                          kSettingsDefaultMotionlessSensitivity);
    return settings;
}

XMLNode FindAppConfig(const XMLParser& document) {
    return document.FindElement(kAppConfig);
}

void LoadSettings(const XMLParser& document, AppSettings& settings) {
    const XMLNode config = FindAppConfig(document);

    ReadInt(config, "BaudRate", settings.BaudRate);
    ReadInt(config, "DebugMode", settings.DebugMode);
    ReadInt(config, "StressTest", settings.StressTest);
    ReadInt(config, "StressTestInterval", settings.StressTestInterval);
    ReadInt(config, "MCUResetEnable", settings.MCUResetEnable);
    ReadInt(config, "ReplayInterval", settings.ReplayInterval);
    ReadText(config, "Language", settings.Language, kSettingsMaxLanguageChars);
    ReadPath(config, "LastReplayFile", settings.LastReplayFile);
    ReadInt(config, "SaveData", settings.SaveData);
    ReadPath(config, "SaveDataPath", settings.SaveDataPath);
    ReadText(config, "PortName", settings.PortName, kSettingsMaxPathChars);
    if (!settings.SaveDataPath.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(settings.SaveDataPath, ec);
    }

    int32_t motionGateMax = settings.FarthestMovingGate + 1;
    int32_t motionlessGateMax = settings.FarthestMotionlessGate + 1;
    ReadInt(config, "MotionGateMax", motionGateMax);
    ReadInt(config, "MotionlessGateMax", motionlessGateMax);
    settings.FarthestMovingGate = LimitGate(motionGateMax) - 1;
    settings.FarthestMotionlessGate = LimitGate(motionlessGateMax) - 1;

    ReadInt(config, "OffTime", settings.NoOneDelay);
    ReadInt(config, "GateCount", settings.GateCount);
    settings.GateCount = LimitGate(settings.GateCount);

    ReadList(config, "MotionSensing", settings.MovingSensitivity, settings.GateCount,
             kSettingsDefaultMovingSensitivity);
    ReadList(config, "MotionlessSensing", settings.MotionlessSensitivity, settings.GateCount,
             kSettingsDefaultMotionlessSensitivity);
}

std::string FormatSensitivityList(const std::vector<uint16_t>& values, int count) {
    std::string text;
    const int n = std::clamp(count, 0, kSettingsMaxGateCount);
    for (int i = 0; i < n; ++i) {
        const auto index = static_cast<size_t>(i);
        char item[16];
        std::snprintf(item, sizeof item, "%d, ", index < values.size() ? values[index] : 0);
        text += item;
    }
    return text;
}

bool SaveSettings(const AppSettings& settings, XMLParser& document,
                  const std::filesystem::path& path) {
    XMLNode config = FindAppConfig(document);
    if (config) {
        // A short array (which the window never hands over) is padded with the defaults rather
        // than read past its end.
        auto padded = [&settings](std::vector<uint16_t> values, uint16_t fallback) {
            if (values.size() < static_cast<size_t>(std::max(settings.GateCount, 0))) {
                values.resize(static_cast<size_t>(settings.GateCount), fallback);
            }
            return values;
        };
        config.SetAttribute("BaudRate", static_cast<int64_t>(settings.BaudRate));
        config.SetAttribute("DebugMode", static_cast<int64_t>(settings.DebugMode));
        config.SetAttribute("LastReplayFile", CutSettingsPath(settings.LastReplayFile).c_str());
        config.SetAttribute("SaveData", static_cast<int64_t>(settings.SaveData));
        config.SetAttribute("SaveDataPath", CutSettingsPath(settings.SaveDataPath).c_str());
        config.SetAttribute("MotionGateMax", static_cast<int64_t>(settings.FarthestMovingGate) + 1);
        config.SetAttribute("MotionlessGateMax",
                            static_cast<int64_t>(settings.FarthestMotionlessGate) + 1);
        config.SetAttribute("OffTime", static_cast<int64_t>(settings.NoOneDelay));
        config.SetAttribute("GateCount", static_cast<int64_t>(settings.GateCount));
        config.SetAttribute("MotionSensing",
                            FormatSensitivityList(padded(settings.MovingSensitivity,
                                                         kSettingsDefaultMovingSensitivity),
                                                  settings.GateCount)
                                .c_str());
        config.SetAttribute("MotionlessSensing",
                            FormatSensitivityList(padded(settings.MotionlessSensitivity,
                                                         kSettingsDefaultMotionlessSensitivity),
                                                  settings.GateCount)
                                .c_str());
        if (!settings.PortName.empty()) {
            config.SetAttribute(
                "PortName", WideToAnsi(CutText(settings.PortName, kSettingsMaxPathChars)).c_str());
        }
    }
    return document.SaveFile(path);
}

int32_t EditTextToInt32(const std::wstring& text) {
    int32_t value = 0;
    DigtalStringToValue(text.c_str(), -1, &value, DIGITAL_TYPE_INT32);
    return value;
}

SettingsOpenResult OpenSettingsDocument(XMLParser& document, const std::filesystem::path& path,
                                        int64_t maxFileBytes) {
    SettingsOpenResult result;
    document.Reset();
    const std::string& native = path.native();
    const std::string badCopy = native + ".bad";
    RemoveStaleAtomicTemps(native);
    RemoveStaleAtomicTemps(badCopy);

    // O_NONBLOCK: a FIFO at the path must not hang the start. A missing file, or a link to
    // nothing, is simply not there: the save puts a file in its place.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool present = fd >= 0 || errno != ENOENT;
    struct stat st {};
    const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);

    bool broken = false;
    bool whole = false;
    std::string bytes;
    if (regular) {
        const auto limit = static_cast<size_t>(std::max<int64_t>(maxFileBytes, 0));
        if (st.st_size > maxFileBytes) {
            result.FileRead = true;
            broken = true;
        } else if (ReadUpTo(fd, limit + 1, bytes)) {
            result.FileRead = true;
            whole = bytes.size() <= limit;  // else it grew past the limit since fstat
            if (!whole) {
                broken = true;
            } else {
                result.Parsed = document.LoadFromBuffer(bytes.data(), bytes.size());
                // An empty file holds nothing worth keeping.
                broken = !result.Parsed && !bytes.empty();
                if (result.Parsed && !IsSettingsDocument(document)) {
                    result.Foreign = true;
                    broken = true;
                    document.Reset();
                }
            }
        }
    }
    // Something that is there but could not be read is not ours to replace.
    bool protectFile = present && !result.FileRead;
    if (broken) {
        result.KeptBadCopy = KeepBadCopy(native, bytes, whole, st.st_mode, badCopy);
        // Never write over a file of the user's that could not be set aside.
        protectFile = !result.KeptBadCopy;
    }
    if (fd >= 0) {
        ::close(fd);
    }

    if (protectFile) {
        document.ProtectFile(path);
    }
    if (!FindAppConfig(document)) {
        document.AppendElement(kAppConfig);
        result.Created = true;
        if (!protectFile) {
            if (path.has_parent_path()) {
                std::error_code ec;
                std::filesystem::create_directories(path.parent_path(), ec);
            }
            result.Saved = document.SaveFile(path);
        }
    }
    return result;
}
