#include "cli/commands.h"
namespace rv2k { int RunConsole(int, char**) { return 2; } }
