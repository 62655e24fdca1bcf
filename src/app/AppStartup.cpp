// SPDX-License-Identifier: MIT
#include "app/AppStartup.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include "platform/common/BaseString.h"

// Turns the settings document and the folders into what the window needs to start. PrepareStartup
// fills a StartupState, taking the language from an override, from this function's reading of the
// settings, or from the system, in that order. WindowContextFrom then derives the window's context
// from that state, log retention included. Fonts and Qt's translations are installed separately,
// once the language is known. PrepareToolStartup runs the same steps for a single folder. Here a
// missing and an empty attribute both give an empty name, which leaves the choice to the system.
std::string LanguageNameFromSettings(const XMLParser& document) {
    const XMLNode config = FindAppConfig(document);
    const char* value = config.GetAttribute("Language");
    if (value == nullptr || *value == '\0') {
        return std::string();
    }
    return MapLanguageSetting(AnsiToWide(std::string_view(value)));
}

// Fills the state in dependency order: the path needs the folders, the document needs the path,
// and the language may need the document. The override is used only when it is not empty, and it
// goes through the same mapping as the setting.
void PrepareStartup(StartupState& state, const AppFolders& folders,
                    const std::wstring& languageOverride) {
    state.Folders = folders;
    state.SettingsPath = SettingsFilePath(folders);
    state.Opened = OpenSettingsDocument(state.Document, state.SettingsPath);
    state.LanguageName = languageOverride.empty() ? LanguageNameFromSettings(state.Document)
                                                  : MapLanguageSetting(languageOverride);
    state.Language = state.LanguageName.empty() ? SystemResourceLanguage()
                                                : ResourceLanguageFromName(state.LanguageName);
    // A new settings file names the language it starts with, so the setting can be found.
    XMLNode config = FindAppConfig(state.Document);
    // Only a file that was just created and saved gets the attribute. An existing file without one
    // is left alone and goes on following the system's language.
    if (state.Opened.Created && state.Opened.Saved && !config.IsNull() &&
        config.GetAttribute("Language") == nullptr) {
        config.SetAttribute("Language",
                            state.Language == UI_LANGUAGE_CHINESE_SIMPLIFIED ? "CHS" : "ENG");
        // Saved now tells whether this second write worked, replacing the result of the first.
        state.Opened.Saved = state.Document.SaveFile(state.SettingsPath);
    }
}

// Qt tries the substitutes in the order listed when the named family is not available.
void InstallDialogFontSubstitutes() {
    // Without a Simplified Chinese face first, Chinese text falls back to Japanese glyph shapes.
    QFont::insertSubstitutions(QStringLiteral("黑体"),
                               {QStringLiteral("SimHei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Sans Serif")});
}

// Safe to call again for another language, since the earlier translator is taken out first. The
// static pointer keeps the translator alive because Qt does not take ownership of an installed
// one.
bool InstallQtTranslations(eUI_LANGUAGE language) {
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (language != UI_LANGUAGE_CHINESE_SIMPLIFIED) {
        return true;  // Qt's own texts are English
    }
    auto translator = std::make_unique<QTranslator>();
    // Starts from the full locale and falls back to less specific file names. On failure nothing
    // is installed, and the previous translator is already gone.
    if (!translator->load(
            QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China),
            QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

// Starts from LogRetention's own defaults and replaces each only with a usable setting, so one bad
// value does not affect the other.
LogRetention LogRetentionFromSettings(const XMLParser& document) {
    LogRetention retention;
    const XMLNode config = FindAppConfig(document);
    // A whole number within its range, or the default: a typo must not empty the log folder.
    const auto whole = [&config](const char* name, long low, long high, long fallback) {
        const char* value = config.GetAttribute(name);
        // strtol would skip leading blanks and accept a sign, so the first character has to be a
        // digit: " 7", "+7" and "-7" all give the default.
        if (value == nullptr || *value < '0' || *value > '9') {
            return fallback;
        }
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an older error would
        // otherwise reject a good number.
        errno = 0;
        const long n = std::strtol(value, &end, 10);
        // The end check refuses trailing text: "30d" stops at the d and gives the default, as do 0
        // and 3651 for LogKeepDays.
        return errno == 0 && *end == '\0' && n >= low && n <= high ? n : fallback;
    };
    retention.MaxAgeDays = static_cast<int>(whole("LogKeepDays", 1, 3650, retention.MaxAgeDays));
    // Megabytes become bytes by a shift of 20: 50 gives 52428800, and files of 5242880 bytes each.
    // The widening to 64 bits comes before the shift because the upper limit, 1 << 20 MB, is 2^40
    // bytes. The default is shifted down first so that it passes through the same conversion. At
    // the lowest setting, 1 MB, a tenth is 104857 bytes, still above the 65536 floor.
    retention.MaxTotalBytes =
        static_cast<uint64_t>(
            whole("LogKeepMB", 1, 1 << 20, static_cast<long>(retention.MaxTotalBytes >> 20)))
        << 20;
    // Ten files to the total, so that the oldest tenth goes at a time.
    retention.FileBytes = std::max<uint64_t>(retention.MaxTotalBytes / 10, 64 * 1024);
    return retention;
}

// Settings points into the state rather than at a copy, so the state has to outlive the context
// and whatever uses that pointer.
MainWindowContext WindowContextFrom(StartupState& state) {
    MainWindowContext context;
    context.Settings = &state.Document;
    context.SettingsPath = state.SettingsPath;
    context.LogFolder = LogFolderPath(state.Folders);
    context.LogKeep = LogRetentionFromSettings(state.Document);
    context.SaveDataFolder = SaveDataFolderPath(state.Folders);
    return context;
}

// One folder serves all three roles. The result of InstallQtTranslations is not looked at: without
// the translation the tool carries on with Qt's English texts.
void PrepareToolStartup(StartupState& state, const std::filesystem::path& folder,
                        const std::wstring& language) {
    InitKestroResources();
    PrepareStartup(state, AppFolders{folder, folder, folder}, language);
    SetResourceLanguage(state.Language);
    InstallDialogFontSubstitutes();
    InstallQtTranslations(state.Language);
}
