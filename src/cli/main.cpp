#include "cli/commands.h"
#include "cli/terminal.h"
#ifdef RV2K_WITH_GUI
#include "rv2k/rv2k.h"
#endif

int main(int argc, char** argv) {
#ifdef RV2K_WITH_GUI
  // With no arguments the program is the dialog; with a subcommand it is the console front end.
  if (argc <= 1) {
    rv2k::ReleaseOwnConsole();
    return rv2k::RunDialogApp(argc, argv);
  }
#endif
  return rv2k::RunConsole(argc, argv);
}
