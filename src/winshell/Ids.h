#pragma once

#include <windows.h>

namespace pb::winshell {

// What other programs may rely on to find and drive the main window (the
// tests' driver does): its class, its controls' ids and its private messages.
inline constexpr wchar_t kMainWindowClass[] = L"PatchBayMain";
inline constexpr wchar_t kPagesClass[] = L"PatchBayPages";

// A call queued to the UI thread (UiQueue); lParam owns it.
inline constexpr UINT kRunOnUi = WM_APP + 1;
// The tray icon's callback; lParam is the mouse message (WM_LBUTTONUP: a click).
inline constexpr UINT kTrayMessage = WM_APP + 2;
// Another start of the same file asks this copy to come forward.
inline constexpr UINT kActivate = WM_APP + 3;
// Answers 1 while the tray icon is in the notification area.
inline constexpr UINT kTrayQuery = WM_APP + 4;

enum ControlId : int {
    kTitleId = 100,    // " Patch Bay"
    kCheckId,          // "Verifica aggiornamenti"
    kInstallId,        // "Installa"
    kLogoId,           // "QUENDO"
    kCloseId,          // "Chiudi"
    kPagesId,          // the page control; its tab "Applicazioni"
    kListId,           // the list of applications
    kDescriptionId,    // the description page
    kBackId,           // "Indietro"
    kDetailsLinkId,    // "Visualizza dettagli"
    kLogId,            // the details log
    kStatusId,         // the status bar
    kResetMenuId = 200 // the list's menu item "Azzera dati locali"
};

} // namespace pb::winshell
