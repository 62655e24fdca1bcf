// SPDX-License-Identifier: MIT
#pragma once

// The seam between the window and the operator's modal boxes: message boxes, the Open file dialog
// and the folder browser. The default shows Qt's; tests install a recorder so nothing blocks.

#include <optional>

#include <QString>

class QWidget;

enum eMESSAGE_ICON {
    MESSAGE_ICON_INFORMATION = 0,
    MESSAGE_ICON_ERROR = 1,
};

class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;
    // An OK box owned by parent; topmost asks the window manager to keep it above others.
    virtual void MessageBox(QWidget* parent, const QString& text, const QString& caption,
                            eMESSAGE_ICON icon, bool topmost) = 0;
    // Existing files only; filter in Qt's form ("Name (*.dat);;All (*)"). Empty when cancelled.
    virtual std::optional<QString> GetOpenFileName(QWidget* parent, const QString& initialFile,
                                                   const QString& filter) = 0;
    // The folder browser, starting at initialFolder. Empty when cancelled.
    virtual std::optional<QString> BrowseForFolder(QWidget* parent,
                                                   const QString& initialFolder) = 0;
    virtual void ShowAbout(QWidget* parent, const QString& caption, const QString& text) = 0;
    // A Yes/No question owned by parent; true for Yes. Prompts nobody answers say No.
    virtual bool Ask(QWidget* /*parent*/, const QString& /*text*/, const QString& /*caption*/) {
        return false;
    }
    // A file to write, starting at initialFile. Empty when cancelled.
    virtual std::optional<QString> GetSaveFileName(QWidget* /*parent*/,
                                                   const QString& /*initialFile*/,
                                                   const QString& /*filter*/) {
        return std::nullopt;
    }
};

class CQtUserPrompts final : public IUserPrompts {
public:
    void MessageBox(QWidget* parent, const QString& text, const QString& caption,
                    eMESSAGE_ICON icon, bool topmost) override;
    std::optional<QString> GetOpenFileName(QWidget* parent, const QString& initialFile,
                                           const QString& filter) override;
    std::optional<QString> BrowseForFolder(QWidget* parent, const QString& initialFolder) override;
    void ShowAbout(QWidget* parent, const QString& caption, const QString& text) override;
    bool Ask(QWidget* parent, const QString& text, const QString& caption) override;
    std::optional<QString> GetSaveFileName(QWidget* parent, const QString& initialFile,
                                           const QString& filter) override;
};

// For unattended runs (screenshots): boxes go to standard error, dialogs answer "cancelled", so
// nothing waits on a box nobody sees.
class CConsoleUserPrompts final : public IUserPrompts {
public:
    void MessageBox(QWidget* parent, const QString& text, const QString& caption,
                    eMESSAGE_ICON icon, bool topmost) override;
    std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> BrowseForFolder(QWidget*, const QString&) override {
        return std::nullopt;
    }
    void ShowAbout(QWidget*, const QString&, const QString&) override {}
};

// The filter of the replay dialog ("A|*.a|B|*.b||") in Qt's form ("A;;B"): each pair's name is
// kept, its pattern list appended when the name does not already show it.
QString WindowsFilterToQt(const QString& filter);
