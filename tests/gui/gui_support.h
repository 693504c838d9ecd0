// Helpers of the dialog tests: whether the toolkit could start, an event pump with a timeout,
// and a picture of a window.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class wxWindow;

namespace rv2k::test {

// Whether the toolkit is up for the tests; when it is not, why.
enum class GuiState { up, no_display, failed };
GuiState CurrentGuiState();
const std::string& GuiStateReason();
void SetGuiState(GuiState state, std::string reason);

// Whether the tests run under wine (a Windows build on Linux): there the toolkit needs an X display,
// and simulated keys and clicks do not reach the windows.
bool RunningUnderWine();

// Runs the GUI thread's events (and so the jobs' CallAfter calls) until `done` holds or
// `timeout` passes; returns `done()`.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
// Whether the tests run under wine (a Windows build on Linux): there the toolkit needs an X display,
// and simulated keys and clicks do not reach the windows.
bool RunningUnderWine();

// Runs the GUI thread's events for a while.
void Pump(std::chrono::milliseconds time);

// Saves what the screen shows of `window` as a PNG file. With `settle`, first runs the events for
// a moment so that the window is drawn; without, the caller has seen to that (inside a modal
// loop, where running events again is not wanted). One picture per process: with GTK 3 a later
// screen DC gives the first one's picture again, so a second call fails and says so in `error`.
bool SaveWindowPng(wxWindow& window, const std::string& path_utf8, bool settle, std::string& error);

}  // namespace rv2k::test
