/*
 * Keeps the toolkit's start-up result for the tests, runs pending events while a test waits, and
 * copies a window's pixels from the screen into a PNG. Pump is a WaitFor that cannot succeed
 * early, and SaveWindowPng uses it to let the window draw. Waiting needs a live wxTheApp.
 */
#include "gui_support.h"

#include <thread>
#include <utility>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/utils.h>
#include <wx/window.h>

#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

namespace rv2k::test {

namespace {
GuiState g_state = GuiState::up;
std::string g_reason;
}  // namespace

GuiState CurrentGuiState() {
  return g_state;
}
const std::string& GuiStateReason() {
  return g_reason;
}
void SetGuiState(GuiState state, std::string reason) {
  g_state = state;
  g_reason = std::move(reason);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so one that came true during the last sleep still
  // counts after the deadline.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wxTheApp->ProcessPendingEvents();
    wxYield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Pump(std::chrono::milliseconds time) {
  WaitFor([] { return false; }, time);
}

bool RunningUnderWine() {
#ifdef __WXMSW__
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function; that of Windows does not.
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

bool SaveWindowPng(wxWindow& window, const std::string& path_utf8, bool settle, std::string& error) {
#if !wxUSE_LIBPNG
  (void)window;
  (void)settle;
  error = "this build of the toolkit writes no PNG pictures: " + path_utf8 + " not made";
  return false;
#else
  static bool taken = false;
  if (taken) {
    error = "one picture per test process: run the test that makes " + path_utf8 + " on its own";
    return false;
  }
  // Set before the copy, so a failed attempt also uses up the process's one picture.
  taken = true;
  if (settle) {
    window.Raise();
    window.Refresh();
    window.Update();
    Pump(std::chrono::milliseconds(300));
  }
  const wxRect rect = window.GetScreenRect();
  wxBitmap bitmap(rect.width, rect.height, 24);
  {
    // The inner scope destroys the memory DC, which releases the bitmap before SaveFile reads it.
    wxMemoryDC memory(bitmap);
    wxScreenDC screen;
    if (!memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y)) {
      error = "cannot copy from the screen";
      return false;
    }
  }
  if (!bitmap.SaveFile(wxString::FromUTF8(path_utf8), wxBITMAP_TYPE_PNG)) {
    error = "cannot write " + path_utf8;
    return false;
  }
  return true;
#endif
}

}  // namespace rv2k::test
