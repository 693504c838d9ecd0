// The dialog program: the application object that shows the main dialog.
#pragma once

namespace rv2k {

// Runs the dialog until it is closed; returns the process exit status.
int RunDialogApp(int argc, char** argv);

}  // namespace rv2k
