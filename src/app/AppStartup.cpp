#include "AppStartup.h"

#include <QFont>
#include <QStringList>

#include "BaseString.h"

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
