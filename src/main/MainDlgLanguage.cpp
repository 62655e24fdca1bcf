// SPDX-License-Identifier: MIT
// The language switch of the window menu: English or Simplified Chinese, kept in the settings
// file's Language attribute and used from the next start.

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "main/OlvekKestroProToolDlg.h"
#include "settings/AppSettings.h"
#include "settings/XMLParser.h"

namespace {

struct LanguageChoice {
    eUI_LANGUAGE Language;
    const char* Setting;   // the Language attribute's value
    const char16_t* Name;  // in its own language, so either can be found whatever is shown
};
constexpr LanguageChoice kLanguages[] = {
    {UI_LANGUAGE_ENGLISH, "ENG", u"English"},
    {UI_LANGUAGE_CHINESE_SIMPLIFIED, "CHS", u"中文"},
};

}  // namespace

void COlvekKestroProToolDlg::AddLanguageMenu(QMenu& menu) {
    QMenu* languages = menu.addMenu(LoadString(IDS_MENU_LANGUAGE));
    auto* group = new QActionGroup(languages);
    for (const LanguageChoice& choice : kLanguages) {
        QAction* item = languages->addAction(QString::fromUtf16(choice.Name));
        item->setCheckable(true);
        item->setChecked(choice.Language == GetResourceLanguage());
        item->setData(QString::fromLatin1(choice.Setting));
        group->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, choice] { ChooseLanguage(choice.Language, choice.Setting); });
    }
}

bool COlvekKestroProToolDlg::ChooseLanguage(eUI_LANGUAGE language, const char* setting) {
    XMLNode config = Context.Settings != nullptr ? FindAppConfig(*Context.Settings) : XMLNode();
    if (config.IsNull()) {
        return false;
    }
    config.SetAttribute("Language", setting);
    // Saved at once: the choice must not wait for a clean end of the program.
    if (!Context.Settings->SaveFile(Context.SettingsPath)) {
        ShowMessage(IDS_LANGUAGE_NOT_SAVED, IDS_ERROR, MESSAGE_ICON_ERROR, true);
        return false;
    }
    // In the chosen language, which the user reads.
    Prompts->MessageBox(this, LoadString(IDS_LANGUAGE_AT_RESTART, language),
                        LoadString(IDS_NOTE, language), MESSAGE_ICON_INFORMATION, false);
    return true;
}
