// The application object: shows the main dialog modally; the program ends when it is closed.
#pragma once

#include <wx/app.h>

namespace rv2k {

class CRV2KApp : public wxApp {
 public:
  // Sends wx's log and assertion output to stderr: a log window or an assertion box would be a
  // modal box that nobody may be there to close.
  bool OnInit() override;
  int OnRun() override;
};

// The dialog speaks Chinese whatever the system's language: the toolkit's own texts too.
void UseChinese();

}  // namespace rv2k
