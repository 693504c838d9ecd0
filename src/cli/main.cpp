#include "cli/commands.h"
#include "cli/terminal.h"
#ifdef RV2K_WITH_GUI
#include "rv2k/rv2k.h"
#endif

int main(int argc, char** argv) {
  // With no arguments the program is the dialog; with a subcommand it is the console front end.
#ifdef RV2K_WITH_GUI
  if (argc <= 1) {
    rv2k::ReleaseOwnConsole();
    return rv2k::RunDialogApp(argc, argv);
  }
#elif defined(RV2K_DIALOG_PROGRAM)
  if (argc <= 1) return rv2k::StartDialogProgram(argv, RV2K_DIALOG_PROGRAM);
#endif
  return rv2k::RunConsole(argc, argv);
}
