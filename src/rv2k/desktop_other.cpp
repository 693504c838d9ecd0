// The dialog on Linux desktops (desktop.h).
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <wx/filename.h>
#include <wx/utils.h>

#include "jobs/messages.h"
#include "rv2k/desktop.h"

namespace rv2k {

bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Compares the paths as written and with case, so "Data" and "data" are two names here.
  return a == b;
}

wxIcon ResourceIcon(int /*size*/) {
  return wxIcon();
}

void SetWindowIcons(wxTopLevelWindow& window, const wxIcon& drawn) {
  window.SetIcon(drawn);
}

bool AboutInSystemMenu() {
  return false;
}

void AddAboutToSystemMenu(wxTopLevelWindow& /*window*/, int /*command*/) {}

bool GameFolderInCapitals() {
  return false;
}

wxString SettingsFolder() {
  // The configuration folder of the desktop: $XDG_CONFIG_HOME, else ~/.config.
  wxString config_home;
  // A variable that is set but empty counts as not set.
  if (!wxGetEnv("XDG_CONFIG_HOME", &config_home) || config_home.empty()) {
    config_home = wxFileName::GetHomeDir() + "/.config";
  }
  return config_home;
}

void UseChineseSystemTexts() {
  // Systems spell the same locale in either way. setlocale returns null for a name that is not
  // installed, and the locale then stays as it was. Only the messages category changes, so number
  // formats are unaffected.
  for (const char* name : {"zh_CN.UTF-8", "zh_CN.utf8"}) {
    if (std::setlocale(LC_MESSAGES, name)) break;
  }
}

bool HasDisplay() {
  // One variable is enough, for X11 or Wayland. No connection is tried, so a stale value still
  // passes.
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return true;
  std::fprintf(stderr, "rv2k：%s\n", msg::NO_DISPLAY);
  return false;
}

}  // namespace rv2k
