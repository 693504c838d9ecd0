// The texture browser: every texture of the game's archive, read straight from it (no export
// needed), in a list with a thumbnail each, a filter and sorting by column, or in a grid of tiles;
// thumbnails shown from 64 to 256 pixels; a large preview of the selected one; and pictures dropped
// on a texture (or chosen with "替换…") queued to replace it.
//
// The archive is read on a thread of its own, which decodes each texture once, on the worker
// threads of the listing, into a thumbnail of at most THUMBNAIL_SIDE pixels; the GUI thread only
// takes what is ready when the threads call it, and never waits for decoding. The thumbnails are kept small
// (RGB, their own size); only the rows or tiles on screen have a bitmap.
//
// The list holds the selection in both views: the grid shows and changes the list's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>

#include "jobs/catalog.h"
#include "jobs/import_job.h"
#include "jobs/mod.h"
#include "jobs/paths.h"
#include "jobs/worker_pool.h"
#include "picture/thumbnail.h"
#include "rv2k/texture_preview.h"

class wxButton;
class wxCheckBox;
class wxConfigBase;
class wxSlider;
class wxSplitterWindow;
class wxStaticText;
class wxTextCtrl;

namespace rv2k {

inline constexpr std::uint32_t THUMBNAIL_SIDE = 128;
// The sizes the thumbnails are shown at, chosen with the browser's slider: the thumbnails are made
// at THUMBNAIL_SIDE and scaled to it.
inline constexpr int MIN_SHOWN_SIDE = 64;
inline constexpr int MAX_SHOWN_SIDE = 256;

// What files dropped anywhere on the window are for: mod files (every one a .rv2kmod) are applied
// and one folder has its edited pictures queued, wherever they land; files among which a mod file
// is are the window's too, which says what it takes; anything else is pictures for a texture.
enum class WindowDrop { none, mod_files, folder, other };
WindowDrop ForTheWindow(const std::vector<std::string>& files);

// Control ids of the browser.
inline constexpr int IDC_BROWSER_FILTER = 1040;
inline constexpr int IDC_BROWSER_LIST = 1041;
inline constexpr int IDC_BROWSER_PREVIEW = 1042;
inline constexpr int IDC_BROWSER_ACTUAL_SIZE = 1043;
inline constexpr int IDC_BROWSER_EXPORT_SELECTED = 1044;
inline constexpr int IDC_BROWSER_REPLACE = 1045;
inline constexpr int IDC_BROWSER_GRID = 1047;
inline constexpr int IDC_BROWSER_THUMBNAIL_SIZE = 1048;
inline constexpr int IDC_BROWSER_TILES = 1049;
inline constexpr int IDC_BROWSER_SHOW_IN_FOLDER = 1050;
inline constexpr int IDC_BROWSER_OPEN_PICTURE = 1051;
inline constexpr int IDC_BROWSER_COPY_ID = 1052;
inline constexpr int IDC_BROWSER_RESTORE = 1053;
inline constexpr int IDC_BROWSER_RESTORE_ALL = 1054;

// The browser's list columns, in order.
enum class BrowserColumn {
  thumbnail,
  block,
  entry,
  size,
  kind,
  packed,
  unpacked,
  portrait,
  replacement,
  count
};

// What the mod and the queue do to a texture, as the browser shows it.
struct TextureMarks {
  bool replaced = false;  // the rebuilt archive holds a replacement of it
  bool queued = false;    // a picture is queued to replace it
};

// Whether a texture matches the filter text: every word of it must match. A word is a link block
// ("32"), a block and entry ("32:5" or "32/5"), "人物头像" (or "头像") for the portrait blocks, a
// size ("512x512", also with '×' or '*'), a DXT kind ("dxt5"), "已替换" for the textures the mod
// replaces or "已排队" for those queued; any other word matches nothing.
bool MatchesFilter(const TextureRow& row, const wxString& filter, TextureMarks marks = {});

// Why a picture cannot replace a texture, checked when it is dropped; empty when it can. A PNG
// must have the texture's size; anything else must be a DDS file.
std::string DropRefusal(const TextureRow& texture, const std::string& picture_utf8);

class TextureBrowser : public wxPanel {
 public:
  struct Hooks {
    // A texture was selected: its ids go into the dialog's boxes.
    std::function<void(std::uint32_t block, std::uint32_t entry)> selected;
    // A picture (UTF-8 path) was dropped on a texture or chosen for it: queue it.
    std::function<void(const Replacement& replacement)> replace;
    // "导出所选": export these textures' files.
    std::function<void(const std::vector<TextureRow>& textures)> export_selected;
    // A message box.
    std::function<void(const wxString& text)> message;
    // The picture folder of the dialog's box, where exported pictures are looked for.
    std::function<wxString()> picture_dir;
    // Opens a folder in the file manager, or a picture with its default program.
    std::function<void(const wxString& path)> open;
    // "还原": these replacements of the mod are to be undone; "全部还原": all of them.
    std::function<void(const std::vector<EntryKey>& keys)> restore;
    std::function<void()> restore_all;
    // The mod was read (again): what it holds may have changed.
    std::function<void()> mod_read;
    // Files dropped that are for the window rather than a texture: mod files, or a folder.
    std::function<void(const std::vector<std::string>& files)> window_drop;
  };

  // What the browser's view looks like, remembered between starts.
  struct View {
    bool grid = false;
    int side = static_cast<int>(THUMBNAIL_SIDE);
    BrowserColumn sort_column = BrowserColumn::thumbnail;
    bool sort_ascending = true;
    std::vector<int> column_widths;  // of the columns after the thumbnails'; empty: measured
    int preview_height = 0;          // 0: the first one
  };

  TextureBrowser(wxWindow* parent, Hooks hooks);
  ~TextureBrowser() override;

  // Lists the textures of the archive of a game folder (its RES_PK/res_grp.bin). The same folder
  // again leaves the list as it is; a folder without an archive empties it.
  void SetGameFolder(const wxString& game_dir);
  // The replacements queued in the dialog: their rows are marked, and the preview of a queued
  // texture shows the new picture beside the old.
  void SetQueue(const std::vector<Replacement>& queue);
  // Reads again the mod the game folder's rebuilt archive holds (after a job wrote it): replaced
  // textures show their replacement's thumbnail with a mark.
  void ReloadMod();
  // Enables "导出所选" and the drops (off while a job runs).
  void EnableJobs(bool enable);
  // Selects a texture and shows it, as when its ids are typed into the dialog's boxes (the dialog
  // is not told); false when it is not among the shown textures.
  bool SelectTexture(std::uint32_t block, std::uint32_t entry);

  View CurrentView() const;
  void SetView(const View& view);
  // The list or the grid, and the size the thumbnails are shown at (MIN_SHOWN_SIDE to MAX_SHOWN_SIDE).
  void SetGridView(bool grid);
  bool GridView() const;
  void SetShownSide(int side);
  int ShownSide() const { return side_; }
  // How many textures the list or the grid has room to show whole at its present size.
  std::size_t TexturesOnScreen() const;
  // Whether the filter box has the keyboard focus.
  bool FilterHasFocus() const;
  // The height of the preview below the list: the place of the sash between them.
  int PreviewHeight() const;
  void SetPreviewHeight(int height);

  // The right-click menu's actions on the selected texture: its picture folder in the file manager,
  // its exported PNG (else DDS) picture in the default program, its ids ("32:5") to the clipboard.
  void ShowInFolder();
  void OpenPicture();
  void CopyIds();
  // "还原" of the selected textures the mod replaces, and "全部还原": handed to the dialog.
  void RestoreSelected();
  void RestoreAll();
  // The mod as shown: whether a texture is replaced, and whether its replacement's thumbnail is
  // made; how many are replaced; why the mod could not be read (empty when it could).
  bool Replaced(std::uint32_t block, std::uint32_t entry) const;
  bool ReplacementThumbnailShown(std::uint32_t block, std::uint32_t entry) const;
  std::size_t ReplacedCount() const { return mod_.size(); }
  const std::string& ModError() const { return mod_error_; }
  // Whether the mod is being read.
  bool ReadingMod() const { return static_cast<bool>(mod_load_); }
  // Where "替换…" starts its picker for a texture: the texture's own folder of the exported picture
  // tree, else the tree, else `fallback`.
  wxString ReplacementFolder(const TextureRow& texture, const wxString& fallback) const;
  // What the list holds, for tests and the dialog.
  bool Listing() const { return static_cast<bool>(scan_); }
  std::size_t TextureCount() const { return textures_.size(); }
  std::size_t ThumbnailCount() const { return thumbnails_.size(); }
  std::uint64_t ThumbnailBytes() const { return thumbnail_bytes_; }
  // The rows shown (filtered and sorted), top to bottom.
  std::size_t ShownCount() const { return shown_.size(); }
  const TextureRow& ShownTexture(std::size_t i) const { return textures_[shown_[i]]; }
  wxString ShownText(std::size_t i, BrowserColumn column) const;
  // The note under the list: how many textures, what went wrong.
  wxString Note() const;
  void SetFilter(const wxString& text);
  void SortBy(BrowserColumn column, bool ascending);
  void SelectShown(std::size_t i);
  // What a drop of `files` on shown row `i` does; false when it was refused (the message says why).
  bool DropOn(std::size_t i, const std::vector<std::string>& files_utf8);
  // Whether the preview shows a picture (and the new one beside it), once loaded.
  bool PreviewReady() const;
  bool PreviewShowsReplacement() const;
  // How many pictures the preview shows side by side (0 while it loads).
  std::size_t PreviewPictureCount() const { return preview_load_ ? 0 : preview_->PictureCount(); }
  // Rows or tiles on screen whose thumbnail is not made yet (all of them while the list is empty).
  std::size_t VisibleRowsWaiting() const;
  wxListCtrl* List() const;
  wxWindow* Grid() const;

 private:
  class TextureList;
  class TextureGrid;
  class DropTarget;
  struct Scan;
  struct PreviewLoad;
  struct ModLoad;

  Hooks hooks_;
  wxTextCtrl* filter_ = nullptr;
  TextureList* list_ = nullptr;
  TextureGrid* grid_ = nullptr;
  wxStaticText* note_ = nullptr;
  wxButton* export_selected_ = nullptr;
  wxCheckBox* actual_size_ = nullptr;
  wxCheckBox* grid_toggle_ = nullptr;
  wxSlider* side_slider_ = nullptr;
  wxSplitterWindow* splitter_ = nullptr;
  TexturePreview* preview_ = nullptr;
  int side_ = static_cast<int>(THUMBNAIL_SIDE);
  int requested_preview_height_ = 0;  // set before the pane had its size
  bool quiet_ = false;                // a selection from the dialog's boxes: the dialog is not told
  bool jobs_enabled_ = true;
  std::atomic<bool> wake_pending_{false};

  wxString game_dir_;
  std::string archive_utf8_;
  std::vector<TextureRow> textures_;  // in the order they were listed
  std::vector<std::size_t> shown_;    // indexes into textures_
  std::unordered_map<std::uint64_t, std::size_t> by_key_;
  std::unordered_map<std::uint64_t, Thumbnail> thumbnails_;
  std::uint64_t thumbnail_bytes_ = 0;
  std::unordered_map<std::uint64_t, std::string> queued_;  // key → picture
  // The mod of the rebuilt archive: its entries and their replacements' thumbnails.
  std::unordered_map<std::uint64_t, ModEntry> mod_;
  std::unordered_map<std::uint64_t, Thumbnail> mod_thumbnails_;
  std::string mod_error_;
  std::shared_ptr<ModLoad> mod_load_;
  std::shared_ptr<std::atomic<std::uint64_t>> mod_generation_;
  WorkerPool mod_pool_{1};
  wxString filter_text_;
  BrowserColumn sort_column_ = BrowserColumn::thumbnail;
  bool sort_ascending_ = true;
  std::vector<std::string> problems_;
  std::string error_;

  std::shared_ptr<Scan> scan_;
  std::thread scan_thread_;

  // The large preview: loaded on a worker, the newest request wins.
  WorkerPool preview_pool_{1};
  std::shared_ptr<std::atomic<std::uint64_t>> preview_generation_;
  std::shared_ptr<PreviewLoad> preview_load_;
  std::uint64_t preview_key_ = ~std::uint64_t{0};

  static std::uint64_t Key(std::uint32_t block, std::uint32_t entry) {
    return (std::uint64_t{block} << 32) | entry;
  }
  void StopScan();
  // From any thread: has the GUI thread take what the threads have made.
  void Wake();
  void TakeScanResults();
  void TakePreview();
  void TakeMod();
  TextureMarks MarksOf(const TextureRow& t) const;
  // The thumbnail a texture shows: its replacement's, where the mod replaces it; null: none yet.
  const Thumbnail* ShownThumbnailOf(std::uint64_t key, bool& replaced) const;
  // Forgets the bitmaps made from thumbnails (the mod changed which ones show).
  void ForgetBitmaps();
  void Reshow();
  void UpdateNote();
  long SelectedIndex() const;
  // The first and one past the last shown row (list) or tile (grid) on screen.
  std::pair<long, long> OnScreen() const;
  void LoadPreview();
  void ChooseReplacement();
  // The exported DDS picture of a texture, where the picture folder box says the tree is.
  fs::path ExportedPicture(const TextureRow& texture) const;
  void OnSelected(wxListEvent& event);
  void OnColumnClick(wxListEvent& event);
  void OnContextMenu(wxListEvent& event);
  // The right-click menu, for the selected textures, at `at` in `window` (the mouse's place for
  // wxDefaultPosition).
  void ShowContextMenu(wxWindow& window, const wxPoint& at);
  void OnExportSelected(wxCommandEvent& event);
  // The bitmap of a row, made from its thumbnail for the rows on screen.
  int ImageOf(std::size_t texture) const;
};

}  // namespace rv2k
