#include "rv2k/rv2k.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <wx/init.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "jobs/messages.h"
#include "rv2k/desktop.h"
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
  UseChinese();
  return true;
}

void UseChinese() {
  UseChineseSystemTexts();
  // wxWidgets' own texts from its translations, where they are installed; English otherwise.
  auto* translations = new wxTranslations;
  translations->SetLanguage(wxLANGUAGE_CHINESE_SIMPLIFIED);
  translations->AddStdCatalog();
  wxTranslations::Set(translations);
}

int CRV2KApp::OnRun() {
  CRV2KDlg dlg;
  if (!dlg.Created()) {
    // Windows (and wine without an X server) starts the program but makes no window: shown modally,
    // the dialog would wait for ever for a window that is not there.
    std::fprintf(stderr, "rv2k：%s\n", msg::DIALOG_NO_WINDOW);
    return 1;
  }
  SetTopWindow(&dlg);
  dlg.ShowModal();
  return 0;
}

int RunDialogApp(int argc, char** argv) {
  if (!HasDisplay()) return 1;
  // Messages of the toolkit's start-up (e.g. a display that cannot be opened) go to stderr too.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxApp::SetInstance(new CRV2KApp);
  int wx_argc = argc;
  const int rc = wxEntry(wx_argc, argv);
  delete wxLog::SetActiveTarget(nullptr);
  if (rc < 0) {
    std::fprintf(stderr, "rv2k：%s\n", msg::DIALOG_DID_NOT_START);
    return 1;
  }
  return rc;
}

}  // namespace rv2k
