// The dialog on Windows (desktop.h).
#include <wx/iconbndl.h>
#include <wx/msw/wrapwin.h>
#include <wx/settings.h>
#include <wx/stdpaths.h>

#include "jobs/messages.h"
#include "rv2k/desktop.h"
#include "rv2k/rv2kdlg.h"
#include "rv2k/wx_text.h"

namespace rv2k {

bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The false makes the comparison ignore case, so "Data" and "DATA" match. Only the text is
  // compared, so two spellings of one folder with different separators differ.
  return wxString(a.wstring()).IsSameAs(wxString(b.wstring()), false);
}

wxIcon ResourceIcon(int size) {
  // The leading # makes Windows look the resource up by its number instead of by a name.
  return wxIcon(wxString("#128"), wxBITMAP_TYPE_ICO_RESOURCE, size, size);
}

void SetWindowIcons(wxTopLevelWindow& window, const wxIcon& drawn) {
  wxIconBundle icons;
  for (const wxSystemMetric metric : {wxSYS_SMALLICON_X, wxSYS_ICON_X}) {
    const wxIcon icon = ResourceIcon(wxSystemSettings::GetMetric(metric, &window));
    // A size that fails to load is left out, so one good size is enough to keep `drawn` from being
    // used.
    if (icon.IsOk()) icons.AddIcon(icon);
  }
  if (!icons.IsEmpty()) {
    window.SetIcons(icons);
  } else {
    window.SetIcon(drawn);
  }
}

bool AboutInSystemMenu() {
  return true;
}

void AddAboutToSystemMenu(wxTopLevelWindow& window, int command) {
  // FALSE asks for the window's own copy of the menu, which may be changed; TRUE would reset it to
  // the standard one.
  if (HMENU menu = ::GetSystemMenu(static_cast<HWND>(window.GetHWND()), FALSE)) {
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(command), U8(msg::ABOUT_MENU_ITEM).wc_str());
  }
}

bool GameFolderInCapitals() {
  return true;
}

wxString SettingsFolder() {
  return wxStandardPaths::Get().GetUserConfigDir();
}

void UseChineseSystemTexts() {}

bool HasDisplay() {
  return true;
}

// The About item of the system menu.
WXLRESULT CRV2KDlg::MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) {
  // Windows uses the low four bits of wParam itself in WM_SYSCOMMAND, so they are masked off
  // before comparing. IDM_ABOUTBOX can match only if its own low four bits are zero.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == static_cast<WXWPARAM>(IDM_ABOUTBOX)) {
    ShowAbout();
    return 0;
  }
  return wxDialog::MSWWindowProc(message, wParam, lParam);
}

}  // namespace rv2k
