#include "rv2k/rv2k.h"

namespace rv2k {

int RunDialogApp(int, char**) { return 1; }

}  // namespace rv2k
