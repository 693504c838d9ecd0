// The dialog tests start the toolkit in-process, with the program's own application object, and
// run every test on the GUI thread.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>

#include "gui_support.h"
#include "rv2k/rv2kapp.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

#if defined(__WXGTK__)
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    rv2k::test::SetGuiState(rv2k::test::GuiState::no_display,
                            "no display: DISPLAY is not set (run under Xvfb, e.g. xvfb-run -a ctest)");
    return RUN_ALL_TESTS();
  }
#elif defined(__WXMSW__)
  // Under wine the windows go to the X display named by DISPLAY.
  if (rv2k::test::RunningUnderWine() && !std::getenv("DISPLAY")) {
    rv2k::test::SetGuiState(
        rv2k::test::GuiState::no_display,
        "no display for wine: DISPLAY is not set (run under Xvfb, e.g. xvfb-run -a ctest)");
    return RUN_ALL_TESTS();
  }
#endif
  wxApp::SetInstance(new rv2k::CRV2KApp);
  if (!wxEntryStart(argc, argv)) {
    // A display was named but does not work: the tests fail (in their fixture) rather than skip.
    const char* display = std::getenv("DISPLAY");
    rv2k::test::SetGuiState(rv2k::test::GuiState::failed,
                            "the toolkit could not start on DISPLAY=" + std::string(display ? display : ""));
    return RUN_ALL_TESTS();
  }
  wxTheApp->CallOnInit();
#if wxUSE_LIBPNG
  wxImage::AddHandler(new wxPNGHandler);
#endif
  const int rc = RUN_ALL_TESTS();
  wxEntryCleanup();
  return rc;
}
