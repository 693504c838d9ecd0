#include "rv2k/rv2k.h"

#include <cstdio>
#include <cstdlib>

#include <wx/init.h>
#include <wx/log.h>

#include "rv2k/rv2kapp.h"
#include "rv2k/rv2kdlg.h"

namespace rv2k {

namespace {

void AssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
  std::fprintf(stderr, "rv2k: wx assertion \"%s\" failed in %s (%s:%d): %s\n", cond.utf8_str().data(),
               func.utf8_str().data(), file.utf8_str().data(), line, msg.utf8_str().data());
}

}  // namespace

bool CRV2KApp::OnInit() {
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxSetAssertHandler(AssertToStderr);
  SetAppName(APP_NAME);
  return true;
}

int CRV2KApp::OnRun() {
  CRV2KDlg dlg;
  SetTopWindow(&dlg);
  dlg.ShowModal();
  return 0;
}

int RunDialogApp(int argc, char** argv) {
#if defined(__WXGTK__)
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "rv2k: no display to open the dialog on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "rv2k: the console commands need none: rv2k --help\n");
    return 1;
  }
#endif
  // Messages of the toolkit's start-up (e.g. a display that cannot be opened) go to stderr too.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxApp::SetInstance(new CRV2KApp);
  int wx_argc = argc;
  const int rc = wxEntry(wx_argc, argv);
  delete wxLog::SetActiveTarget(nullptr);
  if (rc < 0) {
    std::fprintf(stderr,
                 "rv2k: the dialog could not start; the console commands work without it: rv2k --help\n");
    return 1;
  }
  return rc;
}

}  // namespace rv2k
