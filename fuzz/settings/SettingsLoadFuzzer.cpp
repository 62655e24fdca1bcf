// SPDX-License-Identifier: MIT
// appConfig.xml as any bytes: parse, read the settings, write them back and read them again.
// Whatever the file holds, the values must come out in range, saving what was read must give
// the same values on the next start, and the save must stay within a small multiple of the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/common/BaseString.h"
#include "settings/AppSettings.h"

namespace {

std::filesystem::path gSandbox;  // folders named by the input are created in here
std::wstring gSavePath;          // a file whose folder is missing: saving fails at once
std::wstring gDefaultFolder;

// Loading creates the record folder the file names; keep that inside the sandbox.
void ConfineRecordFolder(XMLParser& document) {
    XMLNode config = FindAppConfig(document);
    if (!config) {
        return;
    }
    for (pugi::xml_attribute a = config.Raw().first_attribute(); a; a = a.next_attribute()) {
        if (!XMLNameEquals(a.name(), "SaveDataPath")) {
            continue;
        }
        std::string value = a.value();
        // ASCII bytes never occur inside a UTF-8 sequence, so the text stays as valid as it was.
        for (char& c : value) {
            if (c == '/' || c == '.') {
                c = '_';
            }
        }
        a.set_value(value.c_str());
    }
}

bool SameSaved(const AppSettings& a, const AppSettings& b) {
    return a.BaudRate == b.BaudRate && a.DebugMode == b.DebugMode &&
           a.LastReplayFile == b.LastReplayFile && a.SaveData == b.SaveData &&
           a.SaveDataPath == b.SaveDataPath && a.FarthestMovingGate == b.FarthestMovingGate &&
           a.FarthestMotionlessGate == b.FarthestMotionlessGate && a.NoOneDelay == b.NoOneDelay &&
           a.GateCount == b.GateCount && a.MovingSensitivity == b.MovingSensitivity &&
           a.MotionlessSensitivity == b.MotionlessSensitivity;
}

void CheckRanges(const AppSettings& s) {
    const auto count = static_cast<size_t>(s.GateCount);
    if (s.GateCount < 1 || s.GateCount > kSettingsMaxGateCount || s.FarthestMovingGate < 0 ||
        s.FarthestMovingGate >= kSettingsMaxGateCount || s.FarthestMotionlessGate < 0 ||
        s.FarthestMotionlessGate >= kSettingsMaxGateCount || s.MovingSensitivity.size() != count ||
        s.MotionlessSensitivity.size() != count ||
        AnsiToWide(s.SaveDataPath.native()).size() > kSettingsMaxPathChars ||
        AnsiToWide(s.LastReplayFile.native()).size() > kSettingsMaxPathChars ||
        s.Language.size() > kSettingsMaxLanguageChars) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/kestro-settings-fuzz.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    gSandbox = pattern;
    // Relative record folders land in the sandbox, which goes when the run ends.
    std::filesystem::current_path(gSandbox);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::current_path("/", ec);
        std::filesystem::remove_all(gSandbox, ec);
    });
    gSavePath = AnsiToWide((gSandbox / "absent" / "appConfig.xml").string());
    gDefaultFolder = AnsiToWide((gSandbox / "SaveData").string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Folders the inputs asked for pile up; clear them now and then.
    static unsigned runs = 0;
    if (++runs % 4096 == 0) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(gSandbox, ec)) {
            std::filesystem::remove_all(entry.path(), ec);
        }
    }

    XMLParser document;
    document.LoadFromBuffer(data, size);
    ConfineRecordFolder(document);

    AppSettings first = DefaultAppSettings(gDefaultFolder);
    LoadSettings(document, first);
    CheckRanges(first);

    // The save itself fails (its folder is missing); the attributes are written before that.
    SaveSettings(first, document, gSavePath);
    const std::string saved = document.SaveToString();
    // A save grows with the file, not with the square of its nesting.
    if (saved.size() > 40 * size + 4096) {
        std::abort();
    }
    XMLParser reread;
    reread.LoadFromBuffer(saved.data(), saved.size());
    AppSettings second = DefaultAppSettings(gDefaultFolder);
    LoadSettings(reread, second);
    CheckRanges(second);
    if (FindAppConfig(document) && !SameSaved(first, second)) {
        std::abort();
    }
    return 0;
}
