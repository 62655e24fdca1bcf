// SPDX-License-Identifier: MIT
#include "app/AppStartup.h"

#include <memory>

#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include "platform/common/BaseString.h"

std::string LanguageNameFromSettings(const XMLParser& document) {
    const XMLNode config = FindAppConfig(document);
    const char* value = config.GetAttribute("Language");
    if (value == nullptr || *value == '\0') {
        return std::string();
    }
    return MapLanguageSetting(AnsiToWide(std::string_view(value)));
}

void PrepareStartup(StartupState& state, const AppFolders& folders,
                    const std::wstring& languageOverride) {
    state.Folders = folders;
    state.SettingsPath = SettingsFilePath(folders);
    state.Opened = OpenSettingsDocument(state.Document, state.SettingsPath);
    state.LanguageName = languageOverride.empty() ? LanguageNameFromSettings(state.Document)
                                                  : MapLanguageSetting(languageOverride);
    state.Language = state.LanguageName.empty() ? SystemResourceLanguage()
                                                : ResourceLanguageFromName(state.LanguageName);
}

void InstallDialogFontSubstitutes() {
    // Without a Simplified Chinese face first, Chinese text falls back to Japanese glyph shapes.
    QFont::insertSubstitutions(QStringLiteral("黑体"),
                               {QStringLiteral("SimHei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Sans Serif")});
}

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

MainWindowContext WindowContextFrom(StartupState& state) {
    MainWindowContext context;
    context.Settings = &state.Document;
    context.SettingsPath = state.SettingsPath;
    context.LogFolder = LogFolderPath(state.Folders);
    context.SaveDataFolder = SaveDataFolderPath(state.Folders);
    return context;
}

void PrepareToolStartup(StartupState& state, const std::filesystem::path& folder,
                        const std::wstring& language) {
    InitKestroResources();
    PrepareStartup(state, AppFolders{folder, folder}, language);
    SetResourceLanguage(state.Language);
    InstallDialogFontSubstitutes();
    InstallQtTranslations(state.Language);
}
