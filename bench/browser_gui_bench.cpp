// The texture browser in the real dialog on an X display (Xvfb will do), timed from the moment a
// game folder is chosen:
//   - until the first screen of rows has its thumbnails and is painted (goal: 1 s);
//   - until every texture has its thumbnail (goal: 3 s);
//   - the longest the GUI thread was busy with one event meanwhile (it never decodes);
//   - the thumbnails' memory, in all and per hundred, and the process's peak resident memory.
// Usage: browser_gui_bench --game-dir GAME [--runs N]   (each run opens a new dialog)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "rv2k/rv2kdlg.h"
#include "rv2k/texture_browser.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// What one pass over the folder yields. Times are in seconds except longest_event_ms, a running
// maximum that both waits of a run raise.
struct Run {
  double first_screen = 0;
  double all = 0;
  double longest_event_ms = 0;
  std::size_t rows_on_screen = 0;
  std::size_t textures = 0;
  std::uint64_t thumbnail_bytes = 0;
};

// Runs the GUI thread's events until `done` holds, timing each event; false after 60 s.
template <class Done>
bool RunUntil(wxEventLoopBase& loop, Done done, double& longest_event_ms) {
  // Each call gets its own deadline, tested once per pass, before the queue is drained.
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (Clock::now() > end) return false;
    bool any = false;
    // Events are timed one by one, so the maximum is a single handler's time and not the length of
    // a burst.
    while (loop.Pending()) {
      const auto start = Clock::now();
      loop.Dispatch();
      longest_event_ms = std::max(longest_event_ms, 1000 * Seconds(start, Clock::now()));
      any = true;
    }
    const auto start = Clock::now();
    // Events queued by code, from other threads too, and idle work are timed together as one more
    // event.
    wxTheApp->ProcessPendingEvents();
    loop.ProcessIdle();
    longest_event_ms = std::max(longest_event_ms, 1000 * Seconds(start, Clock::now()));
    // Sleeping only after a pass without window events keeps the poll from spinning, and the sleep
    // stays outside the timed spans.
    if (!any) wxMilliSleep(1);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string game;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--game-dir") && i + 1 < argc) {
      game = argv[++i];
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      // atoi gives 0 for text that is no number. At least one run is needed, because
      // results.back() and the median read a non-empty vector.
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s --game-dir GAME [--runs N]\n", argv[0]);
      return 2;
    }
  }
  if (game.empty() ||
      !std::filesystem::is_regular_file(std::filesystem::path(game) / "RES_PK" / "res_grp.bin")) {
    std::fprintf(stderr, "no game folder with RES_PK/res_grp.bin: %s\n", game.c_str());
    return 2;
  }
  // The application object must exist before wxEntryStart, as no wx macro creates one here.
  wxApp::SetInstance(new wxApp);
  // A count of 1 shows the toolkit the program name alone, so it never parses this program's
  // options.
  int wx_argc = 1;
  if (!wxEntryStart(wx_argc, argv)) {
    std::fprintf(stderr, "the toolkit could not start (is DISPLAY set?)\n");
    return 1;
  }
  // The process id keeps benches running at the same time from sharing a settings file.
  const std::filesystem::path settings =
      std::filesystem::temp_directory_path() / ("rv2k_browser_bench_" + std::to_string(::getpid()) + ".ini");
  std::vector<Run> results;
  {
    // The loop lives in this inner scope so that it is gone before wxEntryCleanup.
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    for (int r = 0; r < runs; ++r) {
      rv2k::DialogOptions options;
      options.settings_file = settings.string();
      auto* dlg = new rv2k::CRV2KDlg(nullptr, options);
      dlg->SetSize(wxSize(1600, 900));
      dlg->Show();
      dlg->ShowBrowser(true);
      double ignored = 0;
      RunUntil(
          loop, [&] { return dlg->IsShownOnScreen(); }, ignored);
      // Lets start-up events settle for 300 ms while still dispatching them; their cost goes to
      // `ignored`.
      RunUntil(
          loop, [start = Clock::now()] { return Clock::now() - start > std::chrono::milliseconds(300); },
          ignored);

      rv2k::TextureBrowser& browser = dlg->Browser();
      Run run;
      // SetGameFolder is called directly, so its own time counts in first_screen and all but not
      // in longest_event_ms.
      const auto chosen = Clock::now();
      browser.SetGameFolder(wxString::FromUTF8(game));
      // The count test keeps an empty list, which has no rows waiting, from ending the wait at
      // once.
      bool ok = RunUntil(
          loop, [&] { return browser.TextureCount() > 0 && browser.VisibleRowsWaiting() == 0; },
          run.longest_event_ms);
      browser.List()->Update();  // painted now
      run.first_screen = Seconds(chosen, Clock::now());
      run.rows_on_screen = static_cast<std::size_t>(browser.List()->GetCountPerPage());
      // Skipped if the first wait timed out. Equal counts are not enough while listing still adds
      // textures, hence the Listing test.
      ok = ok &&
           RunUntil(
               loop, [&] { return !browser.Listing() && browser.ThumbnailCount() == browser.TextureCount(); },
               run.longest_event_ms);
      run.all = Seconds(chosen, Clock::now());
      // Read before Destroy, since `browser` refers into the dialog.
      run.textures = browser.TextureCount();
      run.thumbnail_bytes = browser.ThumbnailBytes();
      // wx deletes a top-level window later, in idle time, so events run for another 100 ms before
      // the next dialog opens.
      dlg->Destroy();
      RunUntil(
          loop, [start = Clock::now()] { return Clock::now() - start > std::chrono::milliseconds(100); },
          ignored);
      if (!ok) {
        std::fprintf(stderr, "run %d did not finish within 60 s\n", r + 1);
        return 1;
      }
      std::printf(
          "run %d: first screen (%zu rows) %.3f s, all %zu thumbnails %.3f s, longest GUI event %.1f ms\n",
          r + 1, run.rows_on_screen, run.first_screen, run.textures, run.all, run.longest_event_ms);
      results.push_back(run);
    }
  }
  std::filesystem::remove(settings);
  // Sorts one field over the runs, so the medians may come from different runs. With an even
  // number it takes the upper middle value: 4 runs give index 2, the third smallest.
  auto median = [&](auto field) {
    std::vector<double> v;
    for (const Run& r : results) v.push_back(field(r));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const Run& last = results.back();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "median of %d: first screen %.3f s (goal 1 s), all thumbnails %.3f s (goal 3 s), longest GUI event "
      "%.1f ms\n",
      runs, median([](const Run& r) { return r.first_screen; }), median([](const Run& r) { return r.all; }),
      median([](const Run& r) { return r.longest_event_ms; }));
  // For example, 50,000,000 bytes for 400 textures print as 50.0 MB and 12.50 MB per hundred.
  // Thumbnail figures are the last run's, while the peak covers the whole process; Linux gives
  // ru_maxrss in KiB.
  std::printf("thumbnails: %.1f MB for %zu textures, %.2f MB per hundred; peak resident memory %.1f MB\n",
              static_cast<double>(last.thumbnail_bytes) / 1e6, last.textures,
              last.textures ? static_cast<double>(last.thumbnail_bytes) / 1e6 * 100.0 /
                                  static_cast<double>(last.textures)
                            : 0.0,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  wxEntryCleanup();
  return 0;
}
