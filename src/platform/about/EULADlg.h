// SPDX-License-Identifier: MIT
#pragma once

// The About box library: one box per handle, owned by the window that created it. The box is
// modeless, so showing it never blocks the caller's event loop (nor a test).

class QWidget;

typedef void* OLVEK_EULADLG_HANDLE;

// Show commands for Olvek_EULADlg_Show, as the window's show states number them.
inline constexpr int EULADLG_SW_HIDE = 0;
inline constexpr int EULADLG_SW_SHOW = 5;

// The object name of the box, for finding it below its owner.
inline constexpr const char* kEULADlgObjectName = "Olvek_EULADlg";

// Creates the (hidden) box for owner with the product name shown in it; reserved must be null.
// Null when owner or product is missing.
OLVEK_EULADLG_HANDLE Olvek_EULADlg_Create(QWidget* owner, const wchar_t* product, void* reserved);
// EULADLG_SW_HIDE hides the box; any other command shows it, raised above its owner, and returns
// at once. Non-zero on success, 0 for a null or destroyed handle.
int Olvek_EULADlg_Show(OLVEK_EULADLG_HANDLE handle, int showCommand);
// The box's texts in the caller's language: the caption and the version line take the product
// name and the version as %1, the licence line is shown as it stands. Null keeps a text. Non-zero
// on success, 0 for a null or destroyed handle.
int Olvek_EULADlg_SetTexts(OLVEK_EULADLG_HANDLE handle, const wchar_t* captionFormat,
                           const wchar_t* versionFormat, const wchar_t* licence);
// Closes the box and frees the handle; null is ignored. The handle must not be used afterwards.
void Olvek_EULADlg_Destroy(OLVEK_EULADLG_HANDLE handle);
