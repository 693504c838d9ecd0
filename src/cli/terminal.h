// The console the console front end writes to: whether stderr is one, its width, and making it show
// UTF-8 text; and starting the dialog where it is a program of its own. The one place of the
// console front end that calls the system.
#pragma once

namespace rv2k {

// Whether stderr is a terminal (on Windows: a console, not a file, a pipe or NUL).
bool StderrIsTerminal();
// Columns of the terminal on stderr, or 80.
int TerminalColumns();
// Makes the console show the program's UTF-8 text: on Windows the console's output code page
// becomes UTF-8 and its virtual-terminal mode is switched on where the console has one. Returns
// whether stderr understands "\x1b[K" (erase to the end of the line). Harmless to call again.
bool PrepareConsoleOutput();
// The dialog has no use for a console window made for the program alone (started from the file
// manager on Windows): that one is let go. A console the program was started from stays.
void ReleaseOwnConsole();
#ifndef _WIN32
// Replaces this program with the dialog program `name`, the file of that name in this program's own
// folder, handing it `argv`. Returns only when that cannot be done: 1, with the reason on stderr.
int StartDialogProgram(char** argv, const char* name);
#endif

}  // namespace rv2k
