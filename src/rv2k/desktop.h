// What the dialog does differently on each desktop, in one place: desktop_msw.cpp on Windows,
// desktop_other.cpp elsewhere (GTK), chosen by the build.
#pragma once

#include <filesystem>

#include <wx/icon.h>
#include <wx/string.h>
#include <wx/toplevel.h>

namespace rv2k {

// Whether two names in a path are the same file name: on Windows letters' case does not count
// (the game folder box shows its path in capitals there).
bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b);

// The program's icon resource (IDR_MAINFRAME, 128) at `size` pixels, as the file manager shows it
// on Windows; an invalid icon elsewhere, or where the resource is missing (a test program).
wxIcon ResourceIcon(int size);

// Gives the window its big and small icons: each drawn for its size where the resource has it,
// else `drawn`.
void SetWindowIcons(wxTopLevelWindow& window, const wxIcon& drawn);

// Whether the About item is in the window's system menu (Windows), rather than a button of its own.
bool AboutInSystemMenu();
// Adds the About item (command `command`) to the window's system menu, where there is one.
void AddAboutToSystemMenu(wxTopLevelWindow& window, int command);

// Whether the game folder box shows its path in capitals (Windows, whose file names ignore case).
bool GameFolderInCapitals();

// The folder the settings file goes in, before the program's own "rv2k" folder: the system's
// configuration folder for the user (on a Linux desktop $XDG_CONFIG_HOME, else ~/.config).
wxString SettingsFolder();

// Makes the toolkit's own texts (file pickers, stock buttons) Chinese where the system's language
// does not already (GTK follows the messages locale; Windows gives its common dialogs in the
// system's language itself).
void UseChineseSystemTexts();

// Whether the dialog has a display to open its window on; false with the reason on stderr.
bool HasDisplay();

}  // namespace rv2k
