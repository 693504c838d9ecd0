// The dialog as a program of its own, which `rv2k` with no arguments starts (see this folder's
// CMakeLists.txt).
#include "rv2k/rv2k.h"

int main(int argc, char** argv) {
  return rv2k::RunDialogApp(argc, argv);
}
