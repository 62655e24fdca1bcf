// SPDX-License-Identifier: MIT
#pragma once

// The start-up steps before the main window runs: the settings document, the language, the
// dialog font's substitutes.

#include <filesystem>
#include <string>

#include "main/OlvekKestroProToolDlg.h"
#include "main/Resources.h"
#include "settings/AppFolders.h"
#include "settings/AppSettings.h"
#include "settings/XMLParser.h"

struct StartupState {
    AppFolders Folders;
    std::filesystem::path SettingsPath;
    XMLParser Document;
    SettingsOpenResult Opened;
    std::string LanguageName;  // as passed on ("en-US", "zh-cn", ...); empty: the system's
    eUI_LANGUAGE Language = UI_LANGUAGE_ENGLISH;
};

// Reads appConfig.xml of the folders into the document (creating AppConfig and saving at once
// when there is none) and chooses the language from its Language attribute, or from
// languageOverride when that is not empty, or from the system locale.
void PrepareStartup(StartupState& state, const AppFolders& folders,
                    const std::wstring& languageOverride = std::wstring());

// The language named by the Language attribute ("" when it is missing or empty).
std::string LanguageNameFromSettings(const XMLParser& document);
// The diagnostic log's retention from the settings' LogKeepDays and LogKeepMB; defaults for
// absent or unusable values.
LogRetention LogRetentionFromSettings(const XMLParser& document);

// "黑体" resolves to a face with Simplified Chinese glyphs when one is installed.
void InstallDialogFontSubstitutes();

// Qt's own texts (standard buttons, the file and folder dialogs, edit menus) in the language of
// the program's string table: Qt's translation for Simplified Chinese is installed, or the one
// installed before is removed for English. False when the translation is not there (the
// qt6-translations-l10n package); Qt's texts then stay English.
bool InstallQtTranslations(eUI_LANGUAGE language);

// The window's context from the start-up: the settings document and its file, the log and record
// folders. The prompts are left to the caller.
MainWindowContext WindowContextFrom(StartupState& state);

// The start-up of the screenshot tools, in a folder of their own (settings, log and records all
// there): resources, settings, language, fonts and Qt's texts as the program has them.
void PrepareToolStartup(StartupState& state, const std::filesystem::path& folder,
                        const std::wstring& language);
