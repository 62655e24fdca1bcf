// SPDX-License-Identifier: MIT
#include "platform/about/EULADlg.h"

#include <string>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include "platform/common/FileUtil.h"

namespace {

// What a handle points at. The box is a child of its owner, so an owner destroyed first takes
// the box with it; the guarded pointer then reads null and the handle stays safe to destroy.
struct EULADlgHandle {
    QPointer<QDialog> Box;
    // Kept because Olvek_EULADlg_SetTexts may format the caption again long after creation.
    QString Product;
};

// Gives "?" when either the program's path or its version cannot be found, so the label is never
// blank for that reason.
QString ProgramVersion() {
    std::wstring program;
    wchar_t version[260] = {};
    if (GetProgramFileW(program) == 0 || GetFileVersionW(program.c_str(), version, 260) == 0) {
        return QStringLiteral("?");
    }
    return QString::fromWCharArray(version);
}

// Builds the box hidden, with English texts. The object names "version" and "licence" are the keys
// Olvek_EULADlg_SetTexts searches for; a label renamed here would silently keep its text.
QDialog* BuildBox(QWidget* owner, const QString& product) {
    auto* box = new QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box->setObjectName(QString::fromLatin1(kEULADlgObjectName));
    box->setWindowTitle(QStringLiteral("About %1").arg(product));
    box->setWindowModality(Qt::NonModal);

    auto* layout = new QVBoxLayout(box);
    auto* name = new QLabel(product, box);
    name->setObjectName(QStringLiteral("product"));
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.5);
    name->setFont(bold);
    layout->addWidget(name);

    auto* version = new QLabel(QStringLiteral("Version %1").arg(ProgramVersion()), box);
    version->setObjectName(QStringLiteral("version"));
    layout->addWidget(version);

    auto* licence = new QLabel(
        QStringLiteral("Free to use, copy and change. Provided as is, without warranty of any "
                       "kind."),
        box);
    licence->setObjectName(QStringLiteral("licence"));
    licence->setWordWrap(true);
    layout->addWidget(licence);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    // OK only hides the box, so the same handle can show it again.
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::hide);
    layout->addWidget(buttons);
    box->setMinimumWidth(320);
    box->hide();
    return box;
}

}  // namespace

// Returns null without an owner or a product name, or when reserved is not null. The caller owns
// the handle and must destroy it even if the owner window, and the box with it, has gone first.
OLVEK_EULADLG_HANDLE Olvek_EULADlg_Create(QWidget* owner, const wchar_t* product, void* reserved) {
    if (owner == nullptr || product == nullptr || reserved != nullptr) {
        return nullptr;
    }
    auto* handle = new EULADlgHandle;
    handle->Product = QString::fromWCharArray(product);
    handle->Box = BuildBox(owner, handle->Product);
    return handle;
}

// Returns 0 for a null handle or a box that went with its owner, otherwise 1. Every command but
// EULADLG_SW_HIDE shows the box.
int Olvek_EULADlg_Show(OLVEK_EULADLG_HANDLE handle, int showCommand) {
    auto* h = static_cast<EULADlgHandle*>(handle);
    if (h == nullptr || h->Box.isNull()) {
        return 0;
    }
    if (showCommand == EULADLG_SW_HIDE) {
        h->Box->hide();
        return 1;
    }
    // Modeless: the caller's loop keeps running and the box closes by its own button.
    h->Box->show();
    // Brings a box that is already open but covered back to the front.
    h->Box->raise();
    h->Box->activateWindow();
    return 1;
}

// A null text leaves that part unchanged. The caption format receives the product name and the
// version format the program version, so "Info %1" works as a caption; the licence is used
// verbatim. The result is 1 even if a label is not found.
int Olvek_EULADlg_SetTexts(OLVEK_EULADLG_HANDLE handle, const wchar_t* captionFormat,
                           const wchar_t* versionFormat, const wchar_t* licence) {
    auto* h = static_cast<EULADlgHandle*>(handle);
    if (h == nullptr || h->Box.isNull()) {
        return 0;
    }
    if (captionFormat != nullptr) {
        h->Box->setWindowTitle(QString::fromWCharArray(captionFormat).arg(h->Product));
    }
    if (versionFormat != nullptr) {
        if (auto* label = h->Box->findChild<QLabel*>(QStringLiteral("version"))) {
            label->setText(QString::fromWCharArray(versionFormat).arg(ProgramVersion()));
        }
    }
    if (licence != nullptr) {
        if (auto* label = h->Box->findChild<QLabel*>(QStringLiteral("licence"))) {
            label->setText(QString::fromWCharArray(licence));
        }
    }
    return 1;
}

// Accepts null. Deleting the box also removes it from its owner's children, so the owner will not
// delete it again. The handle is invalid afterwards and must not be passed to these functions.
void Olvek_EULADlg_Destroy(OLVEK_EULADLG_HANDLE handle) {
    auto* h = static_cast<EULADlgHandle*>(handle);
    if (h == nullptr) {
        return;
    }
    delete h->Box.data();  // null when the owner already took it
    delete h;
}
