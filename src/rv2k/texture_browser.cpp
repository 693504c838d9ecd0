/*
 * Shows the textures of a game archive as a list or as a grid of tiles, previews the selected one
 * and hands the user's requests to the owner through hooks. A thread lists the archive, and two
 * worker pools read the mod and make preview pictures. They leave their results in shared Scan,
 * ModLoad and PreviewLoad objects and call Wake, and the GUI thread then moves the results into
 * the browser's members. textures_ keeps the rows as they arrive, while shown_ holds indexes into
 * it after filtering and sorting, rebuilt by Reshow. The list control holds the selection for both
 * views, so the grid reads and changes it there. Generation counters tell a worker that its load
 * is out of date.
 */
#include "rv2k/texture_browser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/config.h>
#include <wx/dcbuffer.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/vscroll.h>

#include "archive/archive_layout.h"
#include "archive/byte_io.h"
#include "archive/dds_header.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "jobs/user_picture_file.h"
#include "picture/png_codec.h"
#include "rv2k/wx_text.h"

namespace rv2k {

namespace {

// Rows that have a bitmap at once: more than a tall screen shows.
constexpr int BITMAP_SLOTS = 48;

wxString Number(std::uint32_t n) {
  return wxString::Format("%u", static_cast<unsigned>(n));
}

// Reads two numbers "N:M" or "N/M"; false for anything else.
bool ParsePair(const wxString& word, wxUniChar separator, unsigned long& a, unsigned long& b) {
  // Find gives -1 without a separator and 0 when nothing stands before it, so ":5" is refused as
  // well. For "32:5" the separator is at 2, and the halves are "32" and "5". ToULong fails on
  // trailing characters, so "32:5:1" is refused too. After a false return a and b may hold partial
  // values and must not be used.
  const int at = word.Find(separator);
  if (at <= 0) return false;
  return word.Left(static_cast<std::size_t>(at)).ToULong(&a) &&
         word.Mid(static_cast<std::size_t>(at) + 1).ToULong(&b);
}

// A thumbnail as shown at `side` pixels: scaled by side / THUMBNAIL_SIDE, so that the textures
// keep their sizes against each other at every size, as in the list at its first size.
wxImage ShownThumbnail(const Thumbnail& thumb, int side) {
  // The pixels are left unset because the copy below fills the whole image. It reads three bytes
  // per pixel, so thumb.rgb must hold width * height * 3 bytes and the thumbnail must not be
  // empty; ShownThumbnailOf filters out those with a width of 0.
  wxImage image(static_cast<int>(thumb.width), static_cast<int>(thumb.height), false);
  std::memcpy(image.GetData(), thumb.rgb.data(), std::size_t{3} * thumb.width * thumb.height);
  if (side == static_cast<int>(THUMBNAIL_SIDE)) return image;
  // Multiplying before dividing keeps the fraction until the end. At half of THUMBNAIL_SIDE a
  // thumbnail of 40 by 1 becomes 20 by 1: its height would round down to 0, which is no valid
  // image size, so it is raised to 1.
  const int w = std::max(1, static_cast<int>(thumb.width) * side / static_cast<int>(THUMBNAIL_SIDE));
  const int h = std::max(1, static_cast<int>(thumb.height) * side / static_cast<int>(THUMBNAIL_SIDE));
  // Enlarging blends neighbouring pixels; shrinking averages the source pixels under each result
  // pixel, so that fine detail is not skipped.
  return image.Scale(
      w, h, side > static_cast<int>(THUMBNAIL_SIDE) ? wxIMAGE_QUALITY_BILINEAR : wxIMAGE_QUALITY_BOX_AVERAGE);
}

// A square of `side` pixels, clear.
wxImage ClearSquare(int side) {
  wxImage image(side, side);
  // Without an argument SetAlpha allocates the alpha plane but does not fill it, so the memset
  // that follows is what makes the square clear.
  image.SetAlpha();
  std::memset(image.GetAlpha(), 0, static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  return image;
}

// The colours of a replaced texture: its mark, and its row or tile.
const wxColour REPLACED_MARK(32, 150, 64);
wxColour ReplacedColour() {
  return wxColour(222, 244, 222);
}

// Marks a replaced texture's picture: a green corner at its top right, `size` pixels along each
// edge, with a white edge on its long side so that it shows on green textures too.
void DrawReplacedMark(wxImage& image, int size) {
  const int w = image.GetWidth();
  // The limit keeps the mark inside a small or narrow picture: w - size cannot go below 0, and y
  // stays under the height. A picture 6 pixels wide gets a mark of at most 6.
  size = std::min({size, w, image.GetHeight()});
  for (int y = 0; y < size; ++y) {
    // Each row starts one pixel further right than the one above, which makes the triangle. With w
    // = 64 and size = 12, row 0 covers x 52 to 63 and row 11 covers x 63 alone.
    for (int x = w - size + y; x < w; ++x) {
      // The first two pixels of a row lie on the slanting side, so they form the white edge.
      const bool edge = x - (w - size + y) < 2;
      const unsigned char r = edge ? 255 : REPLACED_MARK.Red();
      const unsigned char g = edge ? 255 : REPLACED_MARK.Green();
      const unsigned char b = edge ? 255 : REPLACED_MARK.Blue();
      image.SetRGB(x, y, r, g, b);
      // In a slot bitmap the corner may fall on the clear border, where the colour would not show
      // without full alpha. Images from ShownThumbnail have no alpha plane, and setting a value
      // there is not allowed.
      if (image.HasAlpha()) image.SetAlpha(x, y, 255);
    }
  }
}

int MarkSize(int side) {
  // A fifth of the side, but at least 10 pixels so that it stays visible: side 64 gives 12, side
  // 40 would give 8 and gets 10.
  return std::max(10, side / 5);
}

// A thumbnail in a bitmap of the list's image size, centred, clear around it; marked where it is a
// replacement.
wxBitmap SlotBitmap(const Thumbnail& thumb, int side, bool replaced) {
  wxImage image = ClearSquare(side);
  const wxImage shown = ShownThumbnail(thumb, side);
  // The limits keep the row copies below inside the square, should a thumbnail be larger than the
  // side.
  const int w = std::min(shown.GetWidth(), side);
  const int h = std::min(shown.GetHeight(), side);
  // A picture of 40 by 20 in a square of 64 starts at x 12 and y 22.
  const int x0 = (side - w) / 2;
  const int y0 = (side - h) / 2;
  for (int y = 0; y < h; ++y) {
    // A pixel index, not a byte offset, since wxImage keeps colour and alpha in separate planes.
    // With x0 = 12, y0 = 22 and side 64 the first row starts at pixel 1420: byte 4260 of the
    // colours and byte 1420 of the alpha.
    const std::size_t to = static_cast<std::size_t>((y0 + y) * side + x0);
    std::memcpy(image.GetData() + 3 * to,
                shown.GetData() + std::size_t{3} * static_cast<std::size_t>(y * shown.GetWidth()),
                std::size_t{3} * static_cast<std::size_t>(w));
    std::memset(image.GetAlpha() + to, 0xFF, static_cast<std::size_t>(w));
  }
  // Drawn last, or the picture's rows would cover it. It sits in the corner of the square, which
  // for a small texture lies beside the picture; the grid marks the picture's own corner instead.
  if (replaced) DrawReplacedMark(image, MarkSize(side));
  return wxBitmap(image);
}

// The ids of a texture as the filter takes them: "32:5".
wxString IdsText(const TextureRow& t) {
  return Number(t.block) + ":" + Number(t.entry);
}

}  // namespace

bool MatchesFilter(const TextureRow& row, const wxString& filter, TextureMarks marks) {
  // The row must satisfy every word: "dxt5 32" keeps the DXT5 textures of block 32. The STRTOK
  // mode skips empty tokens, so repeated spaces or commas do no harm, and a filter without words
  // matches everything.
  wxStringTokenizer words(filter, U8(" \t,，"), wxTOKEN_STRTOK);
  while (words.HasMoreTokens()) {
    // Lower case lets "DXT1" and "64X32" match as "dxt1" and "64x32" do.
    const wxString word = words.GetNextToken().Lower();
    unsigned long a = 0;
    unsigned long b = 0;
    bool match = false;
    if (word == U8(msg::PORTRAIT) || word == U8(msg::PORTRAIT_SHORT)) {
      match = IsPortraitBlock(row.block);
    } else if (word == U8(msg::REPLACED)) {
      match = marks.replaced;
    } else if (word == U8(msg::QUEUED) || word == U8(msg::QUEUED_SHORT)) {
      match = marks.queued;
    } else if (word == "dxt1" || word == "dxt5") {
      match = word == wxString(DxtKindName(row.kind)).Lower();
    } else if (word.ToULong(&a)) {
      // A bare number is a block. ToULong takes a word that is a number to its end, so "32:5"
      // fails here and goes on to the pair tests.
      match = a == row.block;
    } else if (ParsePair(word, ':', a, b) || ParsePair(word, '/', a, b)) {
      match = a == row.block && b == row.entry;
    } else if (ParsePair(word, 'x', a, b) || ParsePair(word, U8(msg::TIMES)[0], a, b) ||
               ParsePair(word, '*', a, b)) {
      // A size is width first, so "128x64" does not find a texture of 64 by 128. The letter x, the
      // multiplication sign and the asterisk are taken alike.
      match = a == row.width && b == row.height;
    }
    // A word that fits no form leaves match false, so an unknown or half-typed word hides every
    // row instead of being ignored.
    if (!match) return false;
  }
  return true;
}

std::string DropRefusal(const TextureRow& texture, const std::string& picture_utf8) {
  // An empty result means the picture is accepted; otherwise it is the text that DropOn shows to
  // the user.
  return PictureDropRefusal(picture_utf8, texture.width, texture.height, texture.kind);
}

// ---------------------------------------------------------------------------------------------

// What the listing thread hands to the GUI thread.
struct TextureBrowser::Scan {
  // Atomic because the listing thread polls it without taking mu. The vectors, the error and done
  // are shared under mu.
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<TextureRow> rows;
  std::vector<std::pair<std::uint64_t, Thumbnail>> thumbnails;
  std::vector<std::string> problems;
  std::string error;
  // Set under the same lock as problems and error, so a reader that sees it true also gets the
  // final values of both.
  bool done = false;
};

// One preview request. The GUI thread fills key, replacement and replaced before the job is
// submitted; the worker then writes pictures and sets ready last. The GUI thread reads pictures
// only after ready is true, so no mutex is needed.
struct TextureBrowser::PreviewLoad {
  std::uint64_t key = 0;
  std::string replacement;
  bool replaced = false;           // the mod replaces the texture: the rebuilt archive's record shows too
  std::atomic<bool> ready{false};  // `pictures` is made
  PreviewPictures pictures;
};

// The mod, read on a worker: its entries and their replacements' thumbnails.
struct TextureBrowser::ModLoad {
  // The value of mod_generation_ when this load was started. TakeMod drops the load if the counter
  // has moved on since.
  std::uint64_t generation = 0;
  std::atomic<bool> ready{false};
  std::vector<ModEntry> entries;
  // Has an item for an entry even when its picture could not be made; that thumbnail is then
  // empty.
  std::vector<std::pair<std::uint64_t, Thumbnail>> thumbnails;
  std::string error;
};

// ---------------------------------------------------------------------------------------------

class TextureBrowser::TextureList : public wxListCtrl {
 public:
  explicit TextureList(wxWindow* parent, TextureBrowser& owner)
      : wxListCtrl(parent, IDC_BROWSER_LIST, wxDefaultPosition, wxDefaultSize,
                   wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_THEME),
        owner_(owner) {
    // Also sets up the slot tables, so SlotOf has slots to hand out from the first paint on.
    SetSide(static_cast<int>(THUMBNAIL_SIDE));
    queued_attr_.SetBackgroundColour(QueuedColour());
    replaced_attr_.SetBackgroundColour(ReplacedColour());
  }

  static wxColour QueuedColour() { return wxColour(255, 244, 200); }

  // The thumbnails' size: a new image list of that size, every bitmap made again when shown.
  void SetSide(int side) {
    // The old image list stays alive in images_ until the control points to the new one, because
    // SetImageList does not take ownership. Moving the new list into images_ before that call
    // would leave the control with a destroyed list.
    auto images = std::make_unique<wxImageList>(side, side, false, BITMAP_SLOTS);
    const wxBitmap empty(ClearSquare(side));
    // Replace works only on an index that exists, so every slot gets a clear bitmap to begin with.
    for (int i = 0; i < BITMAP_SLOTS; ++i) images->Add(empty);
    SetImageList(images.get(), wxIMAGE_LIST_SMALL);
    images_ = std::move(images);
    side_ = side;
    ForgetBitmaps();
    // Zero is older than any clock value that SlotOf gives out, so the fresh slots are filled
    // before one is reused.
    slot_used_.assign(BITMAP_SLOTS, 0);
  }

  // Forgets every bitmap (a new archive).
  void ForgetBitmaps() {
    // The old images stay in the image list, but no key leads to them any more, so SlotOf draws a
    // texture again when it is next asked for. The times of use are kept, and slots are still
    // reused oldest first.
    slot_key_.assign(BITMAP_SLOTS, NO_KEY);
    slot_of_.clear();
  }

  // The bitmap slot of a texture with a thumbnail, made now when it has none.
  int SlotOf(std::uint64_t key, const Thumbnail& thumb, bool replaced) const {
    // A cache that gives up the slot unused for longest. The clock goes up on each call, so asking
    // for a row's picture also renews it. After SetSide, three new textures take slots 0, 1 and 2
    // with times 1, 2 and 3; asking for the first again gives slot 0 time 4, which makes slot 1
    // the older of the two.
    ++clock_;
    if (const auto it = slot_of_.find(key); it != slot_of_.end()) {
      slot_used_[static_cast<std::size_t>(it->second)] = clock_;
      return it->second;
    }
    // Among equal times min_element returns the first, so unused slots are taken from 0 upwards.
    const auto oldest = std::min_element(slot_used_.begin(), slot_used_.end());
    const int slot = static_cast<int>(oldest - slot_used_.begin());
    // The former texture must lose its entry, or it would be shown with the picture that is about
    // to replace its own.
    if (slot_key_[static_cast<std::size_t>(slot)] != NO_KEY)
      slot_of_.erase(slot_key_[static_cast<std::size_t>(slot)]);
    slot_key_[static_cast<std::size_t>(slot)] = key;
    slot_used_[static_cast<std::size_t>(slot)] = clock_;
    slot_of_[key] = slot;
    // The mark is drawn into the bitmap while the key does not tell whether there is one. After a
    // change of the mod the bitmaps must therefore be forgotten, as TakeMod does.
    images_->Replace(slot, SlotBitmap(thumb, side_, replaced));
    return slot;
  }

 private:
  static constexpr std::uint64_t NO_KEY = ~std::uint64_t{0};

  wxString OnGetItemText(long item, long column) const override {
    // Reshow changes shown_ before it tells the control the new count, so the control may ask for
    // a row that is no longer there.
    if (item < 0 || static_cast<std::size_t>(item) >= owner_.ShownCount()) return {};
    return owner_.ShownText(static_cast<std::size_t>(item), static_cast<BrowserColumn>(column));
  }
  int OnGetItemImage(long item) const override {
    if (item < 0 || static_cast<std::size_t>(item) >= owner_.ShownCount()) return -1;
    return owner_.ImageOf(owner_.shown_[static_cast<std::size_t>(item)]);
  }
  int OnGetItemColumnImage(long item, long column) const override {
    // The image list serves the first column alone; -1 means no image in the others.
    return column == 0 ? OnGetItemImage(item) : -1;
  }
  wxItemAttr* OnGetItemAttr(long item) const override {
    if (item < 0 || static_cast<std::size_t>(item) >= owner_.ShownCount()) return nullptr;
    const TextureMarks marks = owner_.MarksOf(owner_.ShownTexture(static_cast<std::size_t>(item)));
    // A queued picture is the change to come: it shows over an earlier replacement.
    if (marks.queued) return &queued_attr_;
    // The control reads the attribute through this pointer after the call returns, so it points to
    // a member and not to a local value.
    return marks.replaced ? &replaced_attr_ : nullptr;
  }

  TextureBrowser& owner_;
  // Owned here, since the control merely borrows the list it is given.
  std::unique_ptr<wxImageList> images_;
  int side_ = 0;
  // The key in each slot; slot_of_ is the same relation the other way round, and the two must
  // change together. They are mutable because the control's const callbacks fill slots while it
  // draws.
  mutable std::vector<std::uint64_t> slot_key_;
  mutable std::vector<std::uint64_t> slot_used_;
  mutable std::unordered_map<std::uint64_t, int> slot_of_;
  mutable std::uint64_t clock_ = 0;
  mutable wxItemAttr queued_attr_;
  mutable wxItemAttr replaced_attr_;
};

// ---------------------------------------------------------------------------------------------

// The grid: a tile for each shown texture, its thumbnail over its ids, as many to a row as the
// width holds (the tiles share what is left over). Only the rows on screen are drawn, from bitmaps
// made for them; the selection is the list's, changed here as clicks and keys say.
class TextureBrowser::TextureGrid : public wxVScrolledWindow {
 public:
  // wxWANTS_CHARS brings the arrow keys and Tab to OnKeyDown instead of to the parent's keyboard
  // navigation. A full repaint on resize is needed because the cells change their width with the
  // window.
  TextureGrid(wxWindow* parent, TextureBrowser& owner)
      : wxVScrolledWindow(parent, IDC_BROWSER_TILES, wxDefaultPosition, wxDefaultSize,
                          wxBORDER_THEME | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
        owner_(owner) {
    // The buffered paint DC in OnPaint needs this style; it also stops the background from being
    // erased first, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &TextureGrid::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      event.Skip();
      // A new width can change the number of columns and with it the number of rows. The event is
      // skipped first so that the base class handles the size as well.
      Reset();
    });
    Bind(wxEVT_LEFT_DOWN, &TextureGrid::OnLeftDown, this);
    Bind(wxEVT_RIGHT_DOWN, &TextureGrid::OnRightDown, this);
    Bind(wxEVT_KEY_DOWN, &TextureGrid::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
      event.Skip();
      // The focus rectangle is drawn only while the window has the focus, so gaining or losing it
      // needs a repaint.
      Refresh();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
      event.Skip();
      Refresh();
    });
  }

  // At least 1, also before the window has a width, because other methods divide by it.
  int Columns() const { return std::max(1, GetClientSize().x / TileWidth()); }
  int RowHeight() const { return owner_.side_ + 2 * Pad() + CaptionHeight(); }
  // Rows that show whole at the present height.
  int WholeRows() const { return std::max(1, GetClientSize().y / RowHeight()); }

  // The rows after the shown textures or the columns changed; the first tile on screen stays.
  void Reset() {
    const int columns = Columns();
    // Uses the column count of the last Reset, since the scroll position still counts rows of that
    // width. With 5 columns and row 4 on top the first tile is 20; with 7 columns it lies in row
    // 2, which holds tiles 14 to 20.
    const std::size_t first = GetVisibleRowsBegin() * static_cast<std::size_t>(columns_);
    columns_ = columns;
    const std::size_t count = owner_.ShownCount();
    // Rounds up so that a partly filled last row counts: 23 tiles in 7 columns give (23 + 6) / 7 =
    // 4 rows.
    SetRowCount((count + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    // Without rows the unsigned count minus 1 would wrap round to a huge number.
    if (GetRowCount() > 0)
      ScrollToRow(std::min(first / static_cast<std::size_t>(columns), GetRowCount() - 1));
    RefreshAll();
  }
  // Does not repaint; callers follow it with Refresh or Reset.
  void ForgetBitmaps() { bitmaps_.clear(); }

  // The shown texture under a point of the window, or wxNOT_FOUND.
  long HitTest(const wxPoint& point) const {
    const int row = VirtualHitTest(point.y);
    const int column = point.x / CellWidth();
    // The cells may not fill the width exactly. With a width of 500 and 6 cells of 83, the points
    // 498 and 499 give column 6, which holds no tile.
    if (row == wxNOT_FOUND || point.x < 0 || column >= Columns()) return wxNOT_FOUND;
    const long item = static_cast<long>(row) * Columns() + column;
    // The last row may have fewer tiles than columns, so a valid cell can still be empty.
    return item < static_cast<long>(owner_.ShownCount()) ? item : wxNOT_FOUND;
  }

  // The first and one past the last tile on screen.
  std::pair<long, long> OnScreen() const {
    const long first = static_cast<long>(GetVisibleRowsBegin()) * Columns();
    const long end =
        std::min(static_cast<long>(owner_.ShownCount()), static_cast<long>(GetVisibleRowsEnd()) * Columns());
    // Keeps the range from running backwards when there are no tiles.
    return {first, std::max(first, end)};
  }

  void EnsureVisible(long item) {
    // SelectedIndex gives -1 when nothing is selected, and callers pass that on unchecked.
    if (item < 0) return;
    const auto row = static_cast<std::size_t>(item / Columns());
    const std::size_t first = GetVisibleRowsBegin();
    // Counts rows that fit whole, so a tile cut off at the lower edge is scrolled fully into view.
    const auto whole = static_cast<std::size_t>(WholeRows());
    if (row < first) {
      ScrollToRow(row);
    } else if (row >= first + whole) {
      // Puts the row last among the whole ones. With 3 whole rows and row 2 on top, going to row 5
      // scrolls to row 3, and rows 3 to 5 show.
      ScrollToRow(row + 1 - whole);
    }
  }

 private:
  int Pad() const { return FromDIP(4); }
  int CaptionHeight() const { return GetCharHeight() + FromDIP(2); }
  int TileWidth() const { return owner_.side_ + 2 * Pad(); }
  // The left-over width is shared out: tiles of 72 pixels in a width of 500 make 6 columns of 83.
  // In a window narrower than one tile the cell keeps the tile's width.
  int CellWidth() const { return std::max(TileWidth(), GetClientSize().x / Columns()); }
  wxCoord OnGetRowHeight(size_t) const override { return RowHeight(); }

  wxListCtrl& List() const { return *owner_.list_; }
  bool Selected(long item) const { return List().GetItemState(item, wxLIST_STATE_SELECTED) != 0; }
  // The list's focused row, which need not be selected, or -1.
  long Focused() const { return List().GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }
  // Passing -1 keeps none. Each search starts after index i, so deselecting i does not disturb the
  // walk.
  void Deselect(long keep) {
    for (long i = List().GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = List().GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
      if (i != keep) List().SetItemState(i, 0, wxLIST_STATE_SELECTED);
    }
  }
  // A click or a key on `item`: it alone selected; with Shift every tile from the anchor to it;
  // with Ctrl it turns over (a click) or only takes the focus (a key).
  void Choose(long item, bool shift, bool ctrl, bool key) {
    if (item < 0) return;
    // The anchor stays where it is on a Shift choice, so later ones turn about the same tile: with
    // the anchor at 4, Shift on 9 selects 4 to 9, and Shift on 2 then selects 2 to 4. Before there
    // is an anchor, Shift falls through to the other cases.
    if (shift && anchor_ >= 0) {
      Deselect(-1);
      for (long i = std::min(anchor_, item); i <= std::max(anchor_, item); ++i)
        List().SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    } else if (ctrl) {
      // With a key, Ctrl moves the focus past tiles without changing what is selected; a later
      // Shift choice starts from there.
      if (!key) List().SetItemState(item, Selected(item) ? 0 : wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      anchor_ = item;
    } else {
      Deselect(item);
      List().SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      anchor_ = item;
    }
    // The focus is set in every case, as the next arrow key starts from it and SelectedIndex
    // prefers the focused row when it is selected.
    List().SetItemState(item, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    EnsureVisible(item);
    Refresh();
  }

  void OnLeftDown(wxMouseEvent& event) {
    SetFocus();
    const long item = HitTest(event.GetPosition());
    if (item == wxNOT_FOUND) {
      // With Ctrl held, a click that misses the tiles keeps the selection that is being put
      // together.
      if (!event.ControlDown()) Deselect(-1);
      Refresh();
      return;
    }
    Choose(item, event.ShiftDown(), event.ControlDown(), false);
  }

  void OnRightDown(wxMouseEvent& event) {
    SetFocus();
    const long item = HitTest(event.GetPosition());
    if (item == wxNOT_FOUND) return;
    // A right click on a selected tile leaves the whole selection, so that the menu acts on all of
    // it; on another tile it first selects that one alone.
    if (!Selected(item)) Choose(item, false, false, false);
    owner_.ShowContextMenu(*this, wxDefaultPosition);  // at the mouse
  }

  void OnKeyDown(wxKeyEvent& event) {
    const long count = static_cast<long>(owner_.ShownCount());
    const long columns = Columns();
    const long current = Focused();
    long next = current;
    switch (event.GetKeyCode()) {
      case WXK_LEFT:
        next = current - 1;
        break;
      case WXK_RIGHT:
        next = current + 1;
        break;
      case WXK_UP:
        next = current - columns;
        break;
      case WXK_DOWN:
        next = current + columns;
        break;
      case WXK_PAGEUP:
        next = current - columns * WholeRows();
        break;
      case WXK_PAGEDOWN:
        next = current + columns * WholeRows();
        break;
      case WXK_HOME:
        next = 0;
        break;
      case WXK_END:
        next = count - 1;
        break;
      case WXK_TAB:
        // Because of wxWANTS_CHARS the Tab key arrives here, and without this call the focus could
        // not leave the grid by keyboard.
        Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
        return;
      case WXK_MENU:
      case WXK_WINDOWS_MENU:
        if (current >= 0) {
          const long first = static_cast<long>(GetVisibleRowsBegin()) * columns;
          // The row counted from the first one on screen, since the menu's place is in window
          // coordinates. With 5 columns and tile 10 first on screen, tile 13 is in row 0 and
          // column 3.
          const long row = (current - first) / columns;
          owner_.ShowContextMenu(*this, wxPoint(static_cast<int>(current % columns) * CellWidth() + Pad(),
                                                static_cast<int>(row) * RowHeight() + Pad()));
        }
        return;
      default:
        // Other keys go on to the default handling.
        event.Skip();
        return;
    }
    // Must come before the clamp, whose upper limit would otherwise be -1 and lie below the lower
    // one.
    if (count == 0) return;
    // Without a focused tile, any of the movement keys starts at the first one, End included.
    if (current < 0) next = 0;
    // Steps past either end stop there: Up from tile 2 with 5 columns gives -3 and goes to tile 0.
    Choose(std::clamp(next, 0L, count - 1), event.ShiftDown(), event.ControlDown(), true);
  }

  // The result points into bitmaps_. It survives later insertions but not the clear() below, so it
  // must be used before the next call, as OnPaint does.
  const wxBitmap* BitmapOf(std::size_t shown) {
    const TextureRow& t = owner_.ShownTexture(shown);
    const std::uint64_t key = Key(t.block, t.entry);
    if (const auto it = bitmaps_.find(key); it != bitmaps_.end()) return &it->second;
    bool replaced = false;
    const Thumbnail* thumb = owner_.ShownThumbnailOf(key, replaced);
    // Nothing is stored for a texture without a thumbnail, so it is looked up again at the next
    // paint and appears once the thumbnail has come.
    if (!thumb) return nullptr;
    // Bitmaps are kept for a few screens of tiles, at most about 64 MB of them at the largest
    // size, then made again as they come back.
    const auto side = static_cast<std::size_t>(owner_.side_);
    // Four bytes a pixel and side * side pixels give the size of the largest bitmap. At side 128
    // that is 65,536 bytes and the limit is 1024 bitmaps, at side 256 it is 256. The floor of 128
    // keeps very large tiles from emptying the cache too often.
    if (bitmaps_.size() > std::max<std::size_t>(128, (std::size_t{64} << 20) / (4 * side * side)))
      bitmaps_.clear();
    wxImage image = ShownThumbnail(*thumb, owner_.side_);
    if (replaced) DrawReplacedMark(image, MarkSize(owner_.side_));
    return &bitmaps_.emplace(key, wxBitmap(image)).first->second;
  }

  void OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
    dc.Clear();
    dc.SetFont(GetFont());
    const int columns = Columns();
    const int cell = CellWidth();
    const int height = RowHeight();
    const std::size_t count = owner_.ShownCount();
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const wxColour queued = TextureList::QueuedColour();
    const long focused = Focused();
    for (std::size_t row = GetVisibleRowsBegin(); row < GetVisibleRowsEnd(); ++row) {
      // Scrolling goes by whole rows, so the first visible row starts at the upper edge.
      const int y = static_cast<int>(row - GetVisibleRowsBegin()) * height;
      for (int column = 0; column < columns; ++column) {
        const std::size_t i = row * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column);
        // The last row may end before its last column.
        if (i >= count) break;
        const TextureRow& t = owner_.ShownTexture(i);
        const wxRect rect(column * cell, y, cell, height);
        const bool selected = Selected(static_cast<long>(i));
        const TextureMarks marks = owner_.MarksOf(t);
        if (selected || marks.queued || marks.replaced) {
          dc.SetPen(*wxTRANSPARENT_PEN);
          // One colour per tile: the selection hides both marks, and a queued picture goes before
          // an earlier replacement. The green corner in the bitmap still shows on a selected tile.
          dc.SetBrush(wxBrush(selected ? highlight : marks.queued ? queued : ReplacedColour()));
          dc.DrawRectangle(wxRect(rect).Deflate(1));
        }
        if (const wxBitmap* bitmap = BitmapOf(i)) {
          // Centred in the square of side_ pixels above the caption, so small textures line up
          // with large ones.
          dc.DrawBitmap(*bitmap, rect.x + (cell - bitmap->GetWidth()) / 2,
                        y + Pad() + (owner_.side_ - bitmap->GetHeight()) / 2);
        }
        dc.SetTextForeground(
            wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXTEXT));
        // The ids and the size, or the ids alone where both do not fit the tile.
        wxString caption = IdsText(t) + "  " + U8(msg::Size(t.width, t.height));
        if (dc.GetTextExtent(caption).x > cell - 2 * Pad()) {
          caption = wxControl::Ellipsize(IdsText(t), dc, wxELLIPSIZE_END, cell - 2 * Pad());
        }
        dc.DrawText(caption, rect.x + (cell - dc.GetTextExtent(caption).x) / 2, y + 2 * Pad() + owner_.side_);
        if (static_cast<long>(i) == focused && HasFocus())
          wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(rect).Deflate(2));
      }
    }
  }

  TextureBrowser& owner_;
  // The column count at the last Reset, kept so that the next one can tell which tile was first on
  // screen; elsewhere Columns() gives the present count.
  int columns_ = 1;
  // The tile from which a Shift choice reaches; -1 until a first tile is chosen.
  long anchor_ = -1;
  std::unordered_map<std::uint64_t, wxBitmap> bitmaps_;
};

// ---------------------------------------------------------------------------------------------

WindowDrop ForTheWindow(const std::vector<std::string>& files) {
  const auto is_mod = [](const std::string& f) { return LowerExtension(PathFromUtf8(f)) == ".rv2kmod"; };
  // The test for empty is needed because all_of is true for an empty list, which would then count
  // as mod files.
  if (!files.empty() && std::all_of(files.begin(), files.end(), is_mod)) return WindowDrop::mod_files;
  std::error_code ec;
  // The error_code overload returns false instead of throwing when the path cannot be read. A
  // folder counts only when it is dropped alone.
  if (files.size() == 1 && fs::is_directory(PathFromUtf8(files.front()), ec)) return WindowDrop::folder;
  // Mod files mixed with others are still the window's business, so that they are not taken for
  // pictures meant for a texture.
  if (std::any_of(files.begin(), files.end(), is_mod)) return WindowDrop::other;
  return WindowDrop::none;
}

// Files dropped on the list or the grid go to the texture under the mouse; on the preview, to the
// one shown.
class TextureBrowser::DropTarget : public wxFileDropTarget {
 public:
  enum class On { list, grid, preview };
  DropTarget(TextureBrowser& owner, On on) : owner_(owner), on_(on) {}

  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override {
    std::vector<std::string> files;
    for (const wxString& name : names) files.push_back(name.utf8_string());
    if (ForTheWindow(files) != WindowDrop::none && owner_.hooks_.window_drop) {
      // The names are captured by value because this call has returned before the function runs.
      owner_.CallAfter([owner = &owner_, files] { owner->hooks_.window_drop(files); });
      return true;
    }
    long item = wxNOT_FOUND;
    if (on_ == On::list) {
      int flags = 0;
      item = owner_.list_->HitTest(wxPoint(x, y), flags);
    } else if (on_ == On::grid) {
      item = owner_.grid_->HitTest(wxPoint(x, y));
    } else {
      // Gives -1 when nothing is selected, the same value as wxNOT_FOUND, so the check below
      // covers it.
      item = owner_.SelectedIndex();
    }
    // The row is checked here for the answer to the drag source. DropOn checks it again when it
    // runs later, as the list may have become shorter by then.
    if (item == wxNOT_FOUND || static_cast<std::size_t>(item) >= owner_.ShownCount()) {
      owner_.hooks_.message(U8(msg::DROP_ON_A_TEXTURE));
      return false;
    }
    // The drop ends before any box is shown: the file manager is not kept waiting.
    owner_.CallAfter(
        [owner = &owner_, item, files] { owner->DropOn(static_cast<std::size_t>(item), files); });
    return true;
  }

 private:
  TextureBrowser& owner_;
  On on_;
};

// ---------------------------------------------------------------------------------------------

TextureBrowser::TextureBrowser(wxWindow* parent, Hooks hooks)
    : wxPanel(parent, wxID_ANY), hooks_(std::move(hooks)) {
  // message is called without a test throughout, so a missing one is replaced by a function that
  // does nothing. The other hooks are tested before use.
  if (!hooks_.message) hooks_.message = [](const wxString&) {};
  const int gap = FromDIP(4);

  filter_ = new wxTextCtrl(this, IDC_BROWSER_FILTER, wxString());
  filter_->SetHint(U8(msg::FilterHint()));
  filter_->SetToolTip(U8(msg::FilterTip()));
  filter_->SetMinSize(wxSize(FromDIP(120), -1));
  grid_toggle_ = new wxCheckBox(this, IDC_BROWSER_GRID, U8(msg::GRID_VIEW));
  grid_toggle_->SetToolTip(U8(msg::GRID_VIEW_TIP));
  auto* side_label = new wxStaticText(this, wxID_ANY, U8(msg::THUMBNAIL_SIZE));
  side_slider_ = new wxSlider(this, IDC_BROWSER_THUMBNAIL_SIZE, side_, MIN_SHOWN_SIDE, MAX_SHOWN_SIDE,
                              wxDefaultPosition, wxSize(FromDIP(96), -1));
  side_slider_->SetLineSize(16);
  side_slider_->SetPageSize(32);
  side_slider_->SetToolTip(U8(msg::ThumbnailSizeTip(side_)));
  export_selected_ = new wxButton(this, IDC_BROWSER_EXPORT_SELECTED, U8(msg::EXPORT_SELECTED));
  export_selected_->SetToolTip(U8(msg::EXPORT_SELECTED_TIP));
  export_selected_->Disable();

  splitter_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxSP_LIVE_UPDATE | wxSP_3DSASH | wxSP_NO_XP_THEME);
  // The list and the grid share the upper pane; one of them shows.
  auto* views = new wxPanel(splitter_, wxID_ANY);
  // The list comes before the grid, which looks up its selection through list_.
  list_ = new TextureList(views, *this);
  grid_ = new TextureGrid(views, *this);
  grid_->Hide();
  auto* views_sizer = new wxBoxSizer(wxVERTICAL);
  views_sizer->Add(list_, wxSizerFlags(1).Expand());
  views_sizer->Add(grid_, wxSizerFlags(1).Expand());
  views->SetSizer(views_sizer);
  // Each column as wide as its heading or its widest usual text, whichever is wider, plus room for
  // the sort mark: measured, since the toolkits' own fitting to the heading differs.
  struct Column {
    const char* heading;
    std::string widest;
  };
  const Column columns[] = {{msg::COLUMN_THUMBNAIL, ""},
                            {msg::COLUMN_BLOCK, "48"},
                            {msg::COLUMN_ENTRY, "9999"},
                            {msg::COLUMN_SIZE, msg::Size(2048, 2048)},
                            {msg::COLUMN_KIND, "DXT5"},
                            {msg::COLUMN_PACKED, "1023.9 KB"},
                            {msg::COLUMN_UNPACKED, "1023.9 KB"},
                            {msg::PORTRAIT, msg::PORTRAIT},
                            {msg::COLUMN_REPLACEMENT, "a_long_name.png"}};
  for (const Column& c : columns) {
    const int width = std::max(list_->GetTextExtent(U8(c.heading)).x, list_->GetTextExtent(U8(c.widest)).x);
    list_->AppendColumn(U8(c.heading), wxLIST_FORMAT_LEFT, width + FromDIP(24));
  }
  // The first column follows the thumbnails' size instead of its measured heading; SetShownSide
  // sets it by the same rule.
  list_->SetColumnWidth(0, side_ + FromDIP(12));
  // The window owns its drop target and deletes it, so each view gets an object of its own.
  list_->SetDropTarget(new DropTarget(*this, DropTarget::On::list));
  grid_->SetDropTarget(new DropTarget(*this, DropTarget::On::grid));
  preview_ = new TexturePreview(splitter_, IDC_BROWSER_PREVIEW);
  preview_->SetDropTarget(new DropTarget(*this, DropTarget::On::preview));
  preview_->Clear(U8(msg::PREVIEW_NOTHING));
  // The splitter's own best size would be the list's columns side by side: the browser's smallest
  // width is its row of controls, and the columns scroll.
  splitter_->SetMinSize(wxSize(FromDIP(300), 2 * FromDIP(120)));
  splitter_->SetMinimumPaneSize(FromDIP(120));
  // Both panes take half of a change in the window's height.
  splitter_->SetSashGravity(0.5);
  splitter_->SplitHorizontally(views, preview_, -FromDIP(300));  // the preview below, 300 high

  note_ = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                           wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  actual_size_ = new wxCheckBox(this, IDC_BROWSER_ACTUAL_SIZE, U8(msg::ACTUAL_SIZE));
  actual_size_->SetToolTip(U8(msg::ACTUAL_SIZE_TIP));

  const wxSizerFlags centred = wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(filter_, wxSizerFlags(1).Align(wxALIGN_CENTER_VERTICAL));
  top->AddSpacer(gap);
  top->Add(grid_toggle_, centred);
  top->AddSpacer(gap);
  top->Add(side_label, centred);
  top->AddSpacer(gap);
  top->Add(side_slider_, centred);
  top->AddSpacer(gap);
  top->Add(export_selected_, centred);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(note_, wxSizerFlags(1).Align(wxALIGN_CENTER_VERTICAL));
  bottom->AddSpacer(gap);
  bottom->Add(actual_size_, centred);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, wxSizerFlags().Expand());
  column->AddSpacer(gap);
  column->Add(splitter_, wxSizerFlags(1).Expand());
  column->AddSpacer(gap);
  column->Add(bottom, wxSizerFlags().Expand());
  SetSizer(column);
  SetMinSize(wxSize(std::max(FromDIP(440), column->CalcMin().x), FromDIP(420)));

  filter_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { SetFilter(filter_->GetValue()); });
  // Esc in the filter box empties it, as in other search boxes; in an empty box it does what it
  // does elsewhere in the window.
  filter_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers() && !filter_->IsEmpty()) {
      // Clear sends a text event, so the binding above applies the empty filter. Without Skip the
      // key ends here and does not reach the window.
      filter_->Clear();
      return;
    }
    event.Skip();
  });
  actual_size_->Bind(wxEVT_CHECKBOX,
                     [this](wxCommandEvent&) { preview_->SetActualSize(actual_size_->GetValue()); });
  grid_toggle_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetGridView(grid_toggle_->GetValue()); });
  side_slider_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { SetShownSide(side_slider_->GetValue()); });
  export_selected_->Bind(wxEVT_BUTTON, &TextureBrowser::OnExportSelected, this);
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, &TextureBrowser::OnSelected, this);
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) {
    // Removing one row of several leaves others selected, so the remaining count decides.
    export_selected_->Enable(jobs_enabled_ && list_->GetSelectedItemCount() > 0);
    if (grid_->IsShown()) grid_->Refresh();
  });
  list_->Bind(wxEVT_LIST_COL_CLICK, &TextureBrowser::OnColumnClick, this);
  list_->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &TextureBrowser::OnContextMenu, this);
  // The workers hold copies of these shared pointers, so a job can still read its counter without
  // going through the browser.
  preview_generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  mod_generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  UpdateNote();
}

TextureBrowser::~TextureBrowser() {
  StopScan();
  // The counter is raised before Stop so that a preview in the making can see that it is no longer
  // wanted. The mod pool below is ended in the same order.
  preview_generation_->fetch_add(1);
  preview_pool_.Stop();
  mod_generation_->fetch_add(1);
  mod_pool_.Stop();
}

// Ends the listing and waits for its thread, whose callbacks use the browser. The join may take as
// long as the listing needs to notice the flag. The GUI thread holds no lock here, so the thread
// can finish its last step. Results not yet taken go with scan_.
void TextureBrowser::StopScan() {
  if (!scan_) return;
  scan_->stop = true;
  if (scan_thread_.joinable()) scan_thread_.join();
  scan_.reset();
}

void TextureBrowser::SetGameFolder(const wxString& game_dir) {
  wxString dir = game_dir;
  dir.Trim(true).Trim(false);
  const std::string archive =
      dir.empty() ? std::string() : PathToUtf8(GameArchive(PathFromUtf8(dir.utf8_string())));
  // The same archive is not listed again while its listing runs or its textures are there. If the
  // earlier attempt gave none, the call goes on and tries once more.
  if (archive == archive_utf8_ && (scan_ || !textures_.empty())) return;
  // With scan_ gone, a call that Wake has already queued finds nothing to take, so rows of the old
  // archive cannot get into the emptied lists.
  StopScan();
  game_dir_ = dir;
  archive_utf8_ = archive;
  textures_.clear();
  shown_.clear();
  by_key_.clear();
  thumbnails_.clear();
  thumbnail_bytes_ = 0;
  problems_.clear();
  error_.clear();
  mod_.clear();
  mod_thumbnails_.clear();
  mod_error_.clear();
  // The pending load is dropped and the counter raised, so the worker stops early and its result
  // has no taker.
  mod_load_.reset();
  mod_generation_->fetch_add(1);
  if (hooks_.mod_read) hooks_.mod_read();
  list_->ForgetBitmaps();
  list_->SetItemCount(0);
  list_->Refresh();
  grid_->ForgetBitmaps();
  grid_->Reset();
  // The value with all bits set means that no texture is previewed. A preview still being made for
  // the old archive no longer matches it, and TakePreview drops it.
  preview_key_ = ~std::uint64_t{0};
  preview_->Clear(U8(msg::PREVIEW_NOTHING));
  std::error_code ec;
  if (archive.empty() || !fs::is_regular_file(PathFromUtf8(archive), ec)) {
    UpdateNote();
    return;
  }
  auto scan = std::make_shared<Scan>();
  try {
    // The thread has its own share of scan and its own copy of the path, so it reads neither scan_
    // nor archive_utf8_.
    scan_thread_ = std::thread([this, scan, archive] {
      ListOptions options;
      options.portraits_first = true;
      options.stop = [scan] { return scan->stop.load(); };
      options.visit = [this, scan](const TextureRow& row, ByteSpan record) {
        // The thumbnail is made before the lock is taken, so the GUI thread is not held up by the
        // decoding.
        Thumbnail thumb;
        TextureRecordInfo info;
        std::string why;
        // A texture that cannot be drawn keeps an empty thumbnail: it is done with.
        if (ParseTextureRecord(record, info) == LayoutStatus::ok &&
            !MakeThumbnail(info.pixels, info.width, info.height, info.kind, THUMBNAIL_SIDE, thumb, why)) {
          // Drops whatever the failed call left behind; ShownThumbnailOf takes a width of 0 as no
          // picture.
          thumb = Thumbnail();
        }
        {
          std::lock_guard lock(scan->mu);
          // Stored even when empty, because VisibleRowsWaiting takes the presence of the key as a
          // sign that the texture is done.
          scan->thumbnails.emplace_back(Key(row.block, row.entry), std::move(thumb));
        }
        Wake();
      };
      // Passing the rows on block by block lets the list fill while the listing goes on.
      options.block_done = [this, scan](std::uint32_t, const std::vector<TextureRow>& rows) {
        {
          std::lock_guard lock(scan->mu);
          scan->rows.insert(scan->rows.end(), rows.begin(), rows.end());
        }
        Wake();
      };
      // These rows just receive what ListArchive fills in; the browser gets its own through
      // block_done.
      std::vector<TextureRow> rows;
      std::vector<std::string> problems;
      std::string error;
      bool ok = false;
      try {
        ok = ListArchive(PathFromUtf8(archive), rows, problems, error, options);
      } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the program, so it becomes the error
        // text, with ok still false.
        error = e.what();
      }
      {
        std::lock_guard lock(scan->mu);
        scan->problems = std::move(problems);
        if (!ok) scan->error = error.empty() ? std::string(msg::ARCHIVE_NOT_LISTED) : error;
        scan->done = true;
      }
      Wake();
    });
  } catch (const std::system_error& e) {
    // The thread did not start, so scan_ stays empty. With no textures either, the same folder can
    // be set again for another try.
    error_ = e.what();
    UpdateNote();
    return;
  }
  // Set after the thread has started, which does no harm: Wake queues its work for the GUI thread,
  // and that is still busy in this method.
  scan_ = std::move(scan);
  ReloadMod();
  UpdateNote();
}

void TextureBrowser::ReloadMod() {
  if (game_dir_.empty()) return;
  const std::string rebuilt = PathToUtf8(RebuiltArchive(PathFromUtf8(game_dir_.utf8_string())));
  auto load = std::make_shared<ModLoad>();
  // fetch_add returns the value before the addition. With the counter at 4 it becomes 5, and
  // adding 1 to the returned 4 gives this load the number 5. Loads started earlier are then out of
  // date.
  load->generation = mod_generation_->fetch_add(1) + 1;
  auto current = mod_generation_;
  mod_pool_.Submit([this, load, rebuilt, current] {
    try {
      // A failed read leaves no entries but keeps its error for the note.
      if (!ReadMod(PathFromUtf8(rebuilt), load->entries, load->error)) load->entries.clear();
      // The replacements' thumbnails, from their records in the rebuilt archive.
      for (const ModEntry& e : load->entries) {
        // A newer load or another folder has come. What is ready so far is still handed over, but
        // TakeMod drops it by its generation.
        if (current->load() != load->generation) break;
        std::vector<std::uint8_t> record;
        TextureRecordInfo info;
        Thumbnail thumb;
        std::string why;
        if (!ReadModRecord(PathFromUtf8(rebuilt), e, record, why) ||
            ParseTextureRecord(ByteSpan(record), info) != LayoutStatus::ok ||
            !MakeThumbnail(info.pixels, info.width, info.height, info.kind, THUMBNAIL_SIDE, thumb, why)) {
          // With an empty thumbnail here, ShownThumbnailOf shows the game's own picture and still
          // reports the texture as replaced.
          thumb = Thumbnail();
        }
        load->thumbnails.emplace_back(Key(e.key.block, e.key.entry), std::move(thumb));
      }
    } catch (const std::exception& e) {
      // An exception gives up the whole load, so a half-read mod is not shown as if it were
      // complete.
      load->entries.clear();
      load->thumbnails.clear();
      load->error = e.what();
    }
    // Set after the last write to load: from then on the GUI thread may read it without a lock.
    load->ready = true;
    Wake();
  });
  // Takes the place of a load still waiting. The earlier worker keeps its own share and finishes
  // without effect.
  mod_load_ = std::move(load);
}

void TextureBrowser::TakeMod() {
  if (!mod_load_ || !mod_load_->ready) return;
  // Moved out first, so that mod_load_ is free before the hook is called, which might start
  // another load.
  const std::shared_ptr<ModLoad> load = std::move(mod_load_);
  if (load->generation != mod_generation_->load()) return;
  mod_.clear();
  // std::move is only a cast, so e.key is still intact when the map's key is made from it.
  for (ModEntry& e : load->entries) mod_[Key(e.key.block, e.key.entry)] = std::move(e);
  mod_thumbnails_.clear();
  for (auto& [key, thumb] : load->thumbnails) mod_thumbnails_[key] = std::move(thumb);
  mod_error_ = std::move(load->error);
  // Bitmaps hold the old picture and the old mark, so they must be made again even where the key
  // is the same.
  ForgetBitmaps();
  if (hooks_.mod_read) hooks_.mod_read();
  // The filter "已替换" and the sort by replacement follow the mod; so does the preview.
  Reshow();
  if (preview_key_ != ~std::uint64_t{0}) LoadPreview();
}

void TextureBrowser::ForgetBitmaps() {
  list_->ForgetBitmaps();
  grid_->ForgetBitmaps();
  list_->Refresh();
  grid_->Refresh();
}

TextureMarks TextureBrowser::MarksOf(const TextureRow& t) const {
  const std::uint64_t key = Key(t.block, t.entry);
  // Both marks can be set at once: the mod holds a picture for the texture and another is queued.
  // Callers choose which one goes first.
  return {mod_.count(key) != 0, queued_.count(key) != 0};
}

// Looks for the replacement's thumbnail first and then the game's own. replaced becomes true in
// the second case too when the mod has the entry but its picture could not be drawn. Null means
// that the thumbnail has not come yet or cannot be made. The pointer leads into a map and is good
// until that map changes.
const Thumbnail* TextureBrowser::ShownThumbnailOf(std::uint64_t key, bool& replaced) const {
  replaced = false;
  if (const auto it = mod_thumbnails_.find(key); it != mod_thumbnails_.end() && it->second.width != 0) {
    replaced = true;
    return &it->second;
  }
  const auto it = thumbnails_.find(key);
  if (it == thumbnails_.end() || it->second.width == 0) return nullptr;
  replaced = mod_.count(key) != 0;
  return &it->second;
}

bool TextureBrowser::Replaced(std::uint32_t block, std::uint32_t entry) const {
  return mod_.count(Key(block, entry)) != 0;
}

// Stricter than Replaced: false for a replaced texture whose new picture could not be made into a
// thumbnail, since the game's own is then shown.
bool TextureBrowser::ReplacementThumbnailShown(std::uint32_t block, std::uint32_t entry) const {
  const auto it = mod_thumbnails_.find(Key(block, entry));
  return it != mod_thumbnails_.end() && it->second.width != 0;
}

void TextureBrowser::SetQueue(const std::vector<Replacement>& queue) {
  // The given queue takes the place of the old one. If a texture appears twice, the later picture
  // counts.
  queued_.clear();
  for (const Replacement& r : queue) queued_[Key(r.key.block, r.key.entry)] = r.picture;
  // The filter may name the queued textures.
  if (!filter_text_.empty()) Reshow();
  list_->Refresh();
  grid_->Refresh();
  // The preview shows the new picture beside the old one when it changed.
  if (preview_key_ != ~std::uint64_t{0}) {
    const auto it = queued_.find(preview_key_);
    const std::string now = it == queued_.end() ? std::string() : it->second;
    // A load still on its way with the same picture is left to finish; otherwise the preview is
    // made again.
    if (!preview_load_ || preview_load_->replacement != now) LoadPreview();
  }
}

void TextureBrowser::EnableJobs(bool enable) {
  jobs_enabled_ = enable;
  export_selected_->Enable(enable && list_->GetSelectedItemCount() > 0);
}

wxString TextureBrowser::ShownText(std::size_t i, BrowserColumn column) const {
  // Two steps: i is a row of the view, and shown_ turns it into an index of textures_. The caller
  // must have checked i against ShownCount.
  const TextureRow& t = textures_[shown_[i]];
  switch (column) {
    case BrowserColumn::thumbnail:
      return {};
    case BrowserColumn::block:
      return Number(t.block);
    case BrowserColumn::entry:
      return Number(t.entry);
    case BrowserColumn::size:
      return U8(msg::Size(t.width, t.height));
    case BrowserColumn::kind:
      return DxtKindName(t.kind);
    case BrowserColumn::packed:
      return U8(msg::Length(t.entry_size));
    case BrowserColumn::unpacked:
      return U8(msg::Length(t.unpacked_size));
    case BrowserColumn::portrait:
      return IsPortraitBlock(t.block) ? U8(msg::PORTRAIT) : wxString();
    case BrowserColumn::replacement: {
      // The picture to come, where one is queued; else the one the mod holds.
      const std::uint64_t key = Key(t.block, t.entry);
      // The shown name is the file name without its folder.
      if (const auto it = queued_.find(key); it != queued_.end())
        return U8(msg::QueuedPicture(wxFileName(U8(it->second)).GetFullName().utf8_string()));
      if (const auto it = mod_.find(key); it != mod_.end())
        return U8(msg::ReplacedBy(wxFileName(U8(it->second.picture)).GetFullName().utf8_string()));
      return {};
    }
    // The number of columns, not a column of its own.
    case BrowserColumn::count:
      break;
  }
  return {};
}

// Takes an index into textures_, not a row of the view, and gives the image list's slot or -1 for
// no picture. The list calls this while drawing, so bitmaps are made just for the rows it asks
// about.
int TextureBrowser::ImageOf(std::size_t texture) const {
  const TextureRow& t = textures_[texture];
  const std::uint64_t key = Key(t.block, t.entry);
  bool replaced = false;
  const Thumbnail* thumb = ShownThumbnailOf(key, replaced);
  if (!thumb) return -1;
  return list_->SlotOf(key, *thumb, replaced);
}

wxListCtrl* TextureBrowser::List() const {
  return list_;
}

std::pair<long, long> TextureBrowser::OnScreen() const {
  if (grid_->IsShown()) return grid_->OnScreen();
  const long top = std::max(0L, list_->GetTopItem());
  // The page is cut off at the end of the list. At least one row counts, even before the control
  // has a height.
  return {top, std::min(static_cast<long>(shown_.size()), top + std::max(1, list_->GetCountPerPage()))};
}

std::size_t TextureBrowser::TexturesOnScreen() const {
  const long whole = grid_->IsShown() ? static_cast<long>(grid_->Columns()) * grid_->WholeRows()
                                      : static_cast<long>(list_->GetCountPerPage());
  return static_cast<std::size_t>(std::max(whole, 0L));
}

std::size_t TextureBrowser::VisibleRowsWaiting() const {
  // An empty list counts as waiting, with at least 1, so a caller that waits for 0 does not stop
  // before the first rows have come.
  if (shown_.empty()) return std::max<std::size_t>(1, TexturesOnScreen());
  const auto [top, end] = OnScreen();
  std::size_t waiting = 0;
  for (long i = top; i < end; ++i) {
    const TextureRow& t = textures_[shown_[static_cast<std::size_t>(i)]];
    // An empty thumbnail counts as done, or a texture that cannot be drawn would keep the number
    // above 0 for good.
    if (!thumbnails_.count(Key(t.block, t.entry))) ++waiting;
  }
  return waiting;
}

wxString TextureBrowser::Note() const {
  return note_->GetLabelText();
}

void TextureBrowser::UpdateNote() {
  wxString text;
  // The first case that fits gives the text: no folder, then a failed listing, then a finished
  // listing without textures. The last case covers a running listing and a filled list, with the
  // counts so far.
  if (archive_utf8_.empty()) {
    text = U8(msg::NOTE_NO_GAME_DIR);
  } else if (!error_.empty()) {
    text = U8(msg::ArchiveNotListed(error_));
  } else if (textures_.empty() && !scan_) {
    std::error_code ec;
    text = U8(fs::is_regular_file(PathFromUtf8(archive_utf8_), ec) ? msg::NOTE_NO_TEXTURES
                                                                   : msg::NO_GAME_ARCHIVE);
  } else {
    text = U8(msg::BrowserNote({textures_.size(), shown_.size(), problems_.size(), mod_.size(),
                                static_cast<bool>(scan_), !mod_error_.empty()}));
  }
  // SetLabelText keeps an ampersand in the text from being read as a shortcut mark, and Note reads
  // the label back to match.
  note_->SetLabelText(text);
  if (!problems_.empty() || !mod_error_.empty()) {
    wxString tip = U8(mod_error_);
    // The tip names the mod's error first, if there is one, and at most 20 problems, so that it
    // does not outgrow the screen.
    for (std::size_t i = 0; i < problems_.size() && i < 20; ++i)
      tip += (tip.empty() ? "" : "\n") + U8(problems_[i]);
    note_->SetToolTip(tip);
  } else {
    note_->UnsetToolTip();
  }
}

// Called from the worker threads. It touches nothing but an atomic flag and the event queue, so no
// control is used outside the GUI thread.
void TextureBrowser::Wake() {
  // One call at a time waits on the GUI thread: it takes whatever is ready by then.
  if (wake_pending_.exchange(true)) return;
  CallAfter([this] {
    // Cleared before the results are taken. A worker that finishes during the calls below then
    // queues another one; if the flag were cleared afterwards, its result could lie there
    // unnoticed.
    wake_pending_ = false;
    TakeScanResults();
    TakePreview();
    TakeMod();
  });
}

void TextureBrowser::TakeScanResults() {
  if (!scan_) return;
  std::vector<TextureRow> rows;
  std::vector<std::pair<std::uint64_t, Thumbnail>> thumbnails;
  bool done = false;
  {
    // The lock is held just for swaps and moves, so the listing thread hardly waits while the rows
    // are sorted and shown below.
    std::lock_guard lock(scan_->mu);
    rows.swap(scan_->rows);
    thumbnails.swap(scan_->thumbnails);
    done = scan_->done;
    if (done) {
      problems_ = std::move(scan_->problems);
      error_ = std::move(scan_->error);
    }
  }
  bool repaint = false;
  for (auto& [key, thumb] : thumbnails) {
    thumbnail_bytes_ += thumb.rgb.size();
    thumbnails_[key] = std::move(thumb);
    repaint = true;
  }
  if (!rows.empty()) {
    for (TextureRow& row : rows) {
      // The size before the push is the index the row is about to get. Rows are added at the end
      // and removed only with the whole archive, so the indexes in by_key_ and shown_ stay right.
      by_key_[Key(row.block, row.entry)] = textures_.size();
      textures_.push_back(std::move(row));
    }
    // Reshow repaints as well, so the plain refresh is needed only when thumbnails came without
    // rows.
    Reshow();
  } else if (repaint) {
    list_->Refresh();
    grid_->Refresh();
  }
  if (done) {
    // The wait is short: done is set near the end of the thread, with nothing after it but a Wake
    // that does not wait for the GUI.
    if (scan_thread_.joinable()) scan_thread_.join();
    scan_.reset();
    // UpdateNote reads scan_ to tell whether the listing still runs, so it has to be called again
    // after the reset.
    UpdateNote();
  }
}

void TextureBrowser::Reshow() {
  // The selection is kept by texture, wherever it moves.
  std::vector<std::uint64_t> selected;
  for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (static_cast<std::size_t>(i) < shown_.size()) {
      const TextureRow& t = textures_[shown_[static_cast<std::size_t>(i)]];
      selected.push_back(Key(t.block, t.entry));
    }
  }
  const long focused = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  std::uint64_t focused_key = ~std::uint64_t{0};
  if (focused >= 0 && static_cast<std::size_t>(focused) < shown_.size()) {
    const TextureRow& t = textures_[shown_[static_cast<std::size_t>(focused)]];
    focused_key = Key(t.block, t.entry);
  }

  // Filtering starts afresh from all textures, in the order of their arrival.
  shown_.clear();
  for (std::size_t i = 0; i < textures_.size(); ++i) {
    if (MatchesFilter(textures_[i], filter_text_, MarksOf(textures_[i]))) shown_.push_back(i);
  }
  const auto value = [](const TextureRow& t, BrowserColumn c) -> std::uint64_t {
    switch (c) {
      case BrowserColumn::block:
        return t.block;
      case BrowserColumn::entry:
        return t.entry;
      case BrowserColumn::size:
        // The area orders the sizes, so 256 by 64 and 128 by 128 are equal and fall to the tie
        // rule. Widening first keeps the product from overflowing 32 bits.
        return std::uint64_t{t.width} * t.height;
      case BrowserColumn::kind:
        return static_cast<std::uint64_t>(t.kind);
      case BrowserColumn::packed:
        return t.entry_size;
      case BrowserColumn::unpacked:
        return t.unpacked_size;
      case BrowserColumn::portrait:
        // Portraits get the lower value, so they come first in ascending order.
        return IsPortraitBlock(t.block) ? 0 : 1;
      // The thumbnail column has no value of its own: every row is equal, and IndexOrder alone
      // decides.
      default:
        return 0;
    }
  };
  const BrowserColumn column = sort_column_;
  const bool ascending = sort_ascending_;
  std::stable_sort(shown_.begin(), shown_.end(), [&](std::size_t a, std::size_t b) {
    const TextureRow& ta = textures_[a];
    const TextureRow& tb = textures_[b];
    if (column == BrowserColumn::replacement) {
      // Queued first, then replaced, then the others.
      const auto rank = [this](const TextureRow& t) {
        const TextureMarks m = MarksOf(t);
        return m.queued ? 0 : m.replaced ? 1 : 2;
      };
      const int ra = rank(ta);
      const int rb = rank(tb);
      // Descending order turns the comparison round instead of reversing the result, so rows of
      // equal rank keep the same order among themselves in both directions.
      if (ra != rb) return ascending ? ra < rb : ra > rb;
    } else {
      const std::uint64_t va = value(ta, column);
      const std::uint64_t vb = value(tb, column);
      if (va != vb) return ascending ? va < vb : va > vb;
    }
    // Ties are settled by the texture and not by its arrival, so the order does not depend on how
    // the listing went.
    return IndexOrder(ta, tb);
  });

  // The count must be set before the states below, which can only be given to rows that exist.
  list_->SetItemCount(static_cast<long>(shown_.size()));
  for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    // The control remembers states by row number, and those rows may now hold other textures. They
    // are cleared here and set again by key below; a texture that the filter hides loses its
    // selection.
    list_->SetItemState(i, 0, wxLIST_STATE_SELECTED);
  }
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const TextureRow& t = textures_[shown_[i]];
    const std::uint64_t key = Key(t.block, t.entry);
    if (std::find(selected.begin(), selected.end(), key) != selected.end()) {
      // Without an event: the selection has not changed, only its place.
      list_->SetItemState(static_cast<long>(i), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    if (key == focused_key)
      list_->SetItemState(static_cast<long>(i), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  }
  list_->Refresh();
  grid_->Reset();
  UpdateNote();
}

void TextureBrowser::SetFilter(const wxString& text) {
  // ChangeValue sends no text event; SetValue would call this method again through the binding.
  // When the user types, the text is already equal and the box is left alone, which keeps the
  // cursor in place.
  if (filter_->GetValue() != text) filter_->ChangeValue(text);
  filter_text_ = text;
  Reshow();
}

void TextureBrowser::SortBy(BrowserColumn column, bool ascending) {
  sort_column_ = column;
  sort_ascending_ = ascending;
  if (column == BrowserColumn::thumbnail) {
    // This column stands for the plain order, so no heading carries an arrow.
    list_->RemoveSortIndicator();
  } else {
    list_->ShowSortIndicator(static_cast<int>(column), ascending);
  }
  Reshow();
}

void TextureBrowser::OnColumnClick(wxListEvent& event) {
  const int c = event.GetColumn();
  // A click beside the headings gives -1.
  if (c < 0 || c >= static_cast<int>(BrowserColumn::count)) return;
  const auto column = static_cast<BrowserColumn>(c);
  // A second click on the same column turns the order round; the thumbnail column goes back to
  // the archive's order.
  SortBy(column, column == sort_column_ ? !sort_ascending_ : true);
}

long TextureBrowser::SelectedIndex() const {
  const long focused = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  // The focused row may be unselected, for instance after moving with Ctrl and the arrow keys.
  // Then the first selected row counts, or -1 if there is none.
  if (focused >= 0 && list_->GetItemState(focused, wxLIST_STATE_SELECTED)) return focused;
  return list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

void TextureBrowser::SelectShown(std::size_t i) {
  if (i >= shown_.size()) return;
  for (long s = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); s != -1;
       s = list_->GetNextItem(s, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    list_->SetItemState(s, 0, wxLIST_STATE_SELECTED);
  }
  // Selecting sends the selection event on every toolkit, as a click would.
  list_->SetItemState(static_cast<long>(i), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list_->EnsureVisible(static_cast<long>(i));
  // Both views scroll, the hidden one too.
  grid_->EnsureVisible(static_cast<long>(i));
  grid_->Refresh();
}

bool TextureBrowser::SelectTexture(std::uint32_t block, std::uint32_t entry) {
  const auto where = by_key_.find(Key(block, entry));
  // False means that the texture is not listed yet or that the filter hides it; the selection is
  // then left as it was.
  if (where == by_key_.end()) return false;
  const auto at = std::find(shown_.begin(), shown_.end(), where->second);
  if (at == shown_.end()) return false;
  const auto i = static_cast<std::size_t>(at - shown_.begin());
  // Already the sole selection: selecting it again would load the preview anew for nothing.
  if (SelectedIndex() == static_cast<long>(i) && list_->GetSelectedItemCount() == 1) return true;
  // Keeps the selected hook from reporting a choice that came from the caller. This relies on the
  // selection event arriving while SelectShown still runs; the preview is loaded all the same.
  quiet_ = true;
  SelectShown(i);
  quiet_ = false;
  return true;
}

void TextureBrowser::OnSelected(wxListEvent& event) {
  export_selected_->Enable(jobs_enabled_);
  const long item = event.GetIndex();
  if (item < 0 || static_cast<std::size_t>(item) >= shown_.size()) return;
  const TextureRow& t = textures_[shown_[static_cast<std::size_t>(item)]];
  if (hooks_.selected && !quiet_) hooks_.selected(t.block, t.entry);
  if (grid_->IsShown()) grid_->Refresh();
  preview_key_ = Key(t.block, t.entry);
  // A range sends one event for each row. Every call makes the load before it out of date, so the
  // last row's preview is the one that shows.
  LoadPreview();
}

void TextureBrowser::LoadPreview() {
  const auto where = by_key_.find(preview_key_);
  if (where == by_key_.end()) return;
  // A copy, because the worker uses the row while new rows may move the contents of textures_.
  const TextureRow texture = textures_[where->second];
  const auto queued = queued_.find(preview_key_);
  auto load = std::make_shared<PreviewLoad>();
  load->key = preview_key_;
  load->replacement = queued == queued_.end() ? std::string() : queued->second;
  const auto modded = mod_.find(preview_key_);
  load->replaced = modded != mod_.end();
  ModPicture mod;
  if (load->replaced) {
    mod.rebuilt_utf8 = PathToUtf8(RebuiltArchive(PathFromUtf8(game_dir_.utf8_string())));
    mod.entry = modded->second;
  }
  const std::uint64_t generation = preview_generation_->fetch_add(1) + 1;
  auto current = preview_generation_;
  // What the worker needs is captured by value, so it does not read members that the GUI thread
  // may change; this serves for Wake.
  preview_pool_.Submit([this, load, archive = archive_utf8_, mod, texture, generation, current] {
    try {
      // A later selection may have come: this one is then not wanted any more.
      load->pictures = MakePreviewPictures(archive, texture, mod, load->replacement,
                                           [&] { return current->load() == generation; });
    } catch (const std::exception& e) {
      // The message appears in place of the first picture, and ready is still set, so the preview
      // does not stay at its reading text.
      load->pictures.old_error = e.what();
    }
    load->ready = true;
    Wake();
  });
  // Takes the place of an earlier load. Its worker keeps a share of that object, so it can finish
  // writing without harm.
  preview_load_ = std::move(load);
  preview_->Clear(U8(msg::PREVIEW_READING));
}

void TextureBrowser::TakePreview() {
  if (!preview_load_ || !preview_load_->ready) return;
  // The parts are taken out before the reset, which may destroy the load.
  const PreviewPictures pictures = std::move(preview_load_->pictures);
  const std::uint64_t key = preview_load_->key;
  const std::string preview_replacement = preview_load_->replacement;
  const bool was_replaced = preview_load_->replaced;
  preview_load_.reset();
  const auto where = by_key_.find(key);
  // The selection has moved on or the archive has changed, so these pictures belong to a texture
  // that is no longer shown.
  if (key != preview_key_ || where == by_key_.end()) return;
  const TextureRow& t = textures_[where->second];
  std::vector<TexturePreview::Picture> shown;
  // The order is fixed: the game's texture, then the mod's picture, then the queued one.
  // PreviewShowsReplacement counts on the first being there.
  shown.push_back({ImageOfRgb(pictures.old_picture),
                   // Beside a replacement, the texture is the game's original; its ids are in the list.
                   U8(pictures.has_mod ? msg::PreviewOriginal(t.width, t.height, t.kind)
                                       : msg::PreviewTexture(t.block, t.entry, t.width, t.height, t.kind)),
                   U8(pictures.old_error),
                   {},
                   0});
  if (pictures.has_mod) {
    const auto it = mod_.find(key);
    // The mod may have been read again since the load began. If its entry is gone, the heading
    // names no file.
    const wxString from =
        was_replaced && it != mod_.end() ? wxFileName(U8(it->second.picture)).GetFullName() : wxString();
    shown.push_back({ImageOfRgb(pictures.mod_picture),
                     U8(from.empty() ? std::string(msg::REPLACED) : msg::ReplacedBy(from.utf8_string())),
                     U8(pictures.mod_error),
                     {},
                     0});
  }
  if (pictures.has_new) {
    shown.push_back(
        {ImageOfRgb(pictures.new_picture),
         U8(msg::PreviewReplacement(wxFileName(U8(preview_replacement)).GetFullName().utf8_string())),
         U8(pictures.new_error),
         {},
         0});
  }
  preview_->Set(std::move(shown));
}

bool TextureBrowser::PreviewReady() const {
  return !preview_load_ && preview_->PictureCount() > 0;
}

bool TextureBrowser::PreviewShowsReplacement() const {
  // The first picture is the texture itself, so two or more mean that the mod's or the queued one
  // stands beside it.
  return !preview_load_ && preview_->PictureCount() >= 2;
}

// Used for drops and for the file dialog, so both pass the same checks: the row exists, no job is
// running, there is exactly one file, and the picture suits the texture. False means refused, with
// a message except for a row that is gone.
bool TextureBrowser::DropOn(std::size_t i, const std::vector<std::string>& files_utf8) {
  if (i >= shown_.size()) return false;
  if (!jobs_enabled_) {
    hooks_.message(U8(msg::REPLACE_WHILE_JOB_RUNS));
    return false;
  }
  if (files_utf8.size() != 1) {
    hooks_.message(U8(msg::ONE_PICTURE_PER_TEXTURE));
    return false;
  }
  const TextureRow& t = textures_[shown_[i]];
  if (const std::string why = DropRefusal(t, files_utf8.front()); !why.empty()) {
    hooks_.message(U8(why));
    return false;
  }
  // queued_ is not changed here; the browser learns of the new queue through SetQueue.
  if (hooks_.replace) hooks_.replace(Replacement{{t.block, t.entry}, files_utf8.front()});
  SelectShown(i);
  return true;
}

void TextureBrowser::ChooseReplacement() {
  const long item = SelectedIndex();
  if (item < 0 || static_cast<std::size_t>(item) >= shown_.size()) return;
  const TextureRow& t = textures_[shown_[static_cast<std::size_t>(item)]];
  // The texture's own exported picture, often the one edited, is offered first: its PNG, else
  // its DDS.
  const fs::path dds = ExportedPicture(t);
  // Made from a copy, since dds itself is needed as the second choice.
  fs::path offered = fs::path(dds).replace_extension(".png");
  std::error_code ec;
  if (!fs::is_regular_file(offered, ec)) offered = dds;
  // Neither file exists, so the dialog opens without a suggested name.
  if (!fs::is_regular_file(offered, ec)) offered.clear();
  wxFileDialog picker(this, U8(msg::ChooseReplacementTitle(t.block, t.entry)),
                      ReplacementFolder(t, wxString()),
                      offered.empty() ? wxString() : U8(PathToUtf8(offered.filename())),
                      U8(msg::PICTURE_WILDCARD), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (picker.ShowModal() != wxID_OK) return;
  DropOn(static_cast<std::size_t>(item), {picker.GetPath().utf8_string()});
}

void TextureBrowser::RestoreSelected() {
  std::vector<EntryKey> keys;
  for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (static_cast<std::size_t>(i) >= shown_.size()) continue;
    const TextureRow& t = ShownTexture(static_cast<std::size_t>(i));
    // Selected textures that the mod does not replace are left out, so a mixed selection restores
    // just what can be restored.
    if (MarksOf(t).replaced) keys.push_back({t.block, t.entry});
  }
  if (!jobs_enabled_ || keys.empty() || !hooks_.restore) return;
  hooks_.restore(keys);
}

void TextureBrowser::RestoreAll() {
  if (!jobs_enabled_ || !hooks_.restore_all) return;
  hooks_.restore_all();
}

void TextureBrowser::OnContextMenu(wxListEvent& event) {
  if (event.GetIndex() < 0) return;
  ShowContextMenu(*list_, wxDefaultPosition);  // at the mouse
}

void TextureBrowser::ShowContextMenu(wxWindow& window, const wxPoint& at) {
  wxMenu menu;
  menu.Append(IDC_BROWSER_REPLACE, U8(msg::REPLACE_ITEM))->Enable(jobs_enabled_);
  menu.Append(IDC_BROWSER_EXPORT_SELECTED, U8(msg::EXPORT_SELECTED))->Enable(jobs_enabled_);
  bool any_replaced = false;
  // Stops at the first replaced texture: one is enough to enable the item.
  for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1 && !any_replaced;
       i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (static_cast<std::size_t>(i) < shown_.size())
      any_replaced = MarksOf(ShownTexture(static_cast<std::size_t>(i))).replaced;
  }
  menu.Append(IDC_BROWSER_RESTORE, U8(msg::RESTORE))->Enable(jobs_enabled_ && any_replaced);
  menu.Append(IDC_BROWSER_RESTORE_ALL, U8(msg::RESTORE_ALL))->Enable(jobs_enabled_ && !mod_.empty());
  menu.AppendSeparator();
  menu.Append(IDC_BROWSER_SHOW_IN_FOLDER, U8(msg::SHOW_IN_FOLDER));
  menu.Append(IDC_BROWSER_OPEN_PICTURE, U8(msg::OPEN_WITH_DEFAULT));
  menu.Append(IDC_BROWSER_COPY_ID, U8(msg::COPY_ID));
  // The menu runs to its end inside this call and returns the chosen id. Closing it without a
  // choice gives an id that falls to the default case.
  switch (window.GetPopupMenuSelectionFromUser(menu, at)) {
    case IDC_BROWSER_REPLACE:
      ChooseReplacement();
      break;
    case IDC_BROWSER_EXPORT_SELECTED: {
      // The handler does not look at its event, so an empty one will do.
      wxCommandEvent unused;
      OnExportSelected(unused);
      break;
    }
    case IDC_BROWSER_SHOW_IN_FOLDER:
      ShowInFolder();
      break;
    case IDC_BROWSER_OPEN_PICTURE:
      OpenPicture();
      break;
    case IDC_BROWSER_COPY_ID:
      CopyIds();
      break;
    case IDC_BROWSER_RESTORE:
      RestoreSelected();
      break;
    case IDC_BROWSER_RESTORE_ALL:
      RestoreAll();
      break;
    default:
      break;
  }
}

fs::path TextureBrowser::ExportedPicture(const TextureRow& texture) const {
  // An empty folder, also one of spaces alone, gives an empty path, which callers take to mean
  // that no picture folder is chosen. A path that is returned says where the picture belongs, not
  // that the file exists.
  const wxString dir = hooks_.picture_dir ? hooks_.picture_dir().Strip(wxString::both) : wxString();
  if (dir.empty()) return {};
  return PictureFile(PictureFolder(PictureRoot(PathFromUtf8(dir.utf8_string())), texture.block),
                     texture.entry);
}

wxString TextureBrowser::ReplacementFolder(const TextureRow& texture, const wxString& fallback) const {
  const fs::path picture = ExportedPicture(texture);
  std::error_code ec;
  // First the folder that would hold this texture's picture, then the one above it, which may
  // exist although this block has not been exported. If neither does, the fallback is used.
  for (const fs::path& folder : {picture.parent_path(), picture.parent_path().parent_path()}) {
    if (!picture.empty() && fs::is_directory(folder, ec)) return U8(PathToUtf8(folder));
  }
  return fallback;
}

void TextureBrowser::ShowInFolder() {
  const long item = SelectedIndex();
  if (item < 0 || static_cast<std::size_t>(item) >= shown_.size()) return;
  const TextureRow& t = textures_[shown_[static_cast<std::size_t>(item)]];
  const fs::path dds = ExportedPicture(t);
  std::error_code ec;
  if (dds.empty()) {
    hooks_.message(U8(msg::PICTURE_DIR_NOT_CHOSEN));
    return;
  }
  // The message includes the path where the file would be. Just the DDS is looked for here, unlike
  // in OpenPicture, which takes a PNG too.
  if (!fs::is_regular_file(dds, ec)) {
    hooks_.message(U8(msg::NotExportedYet(t.block, t.entry, PathToUtf8(dds))));
    return;
  }
  if (hooks_.open) hooks_.open(U8(PathToUtf8(dds.parent_path())));
}

void TextureBrowser::OpenPicture() {
  const long item = SelectedIndex();
  if (item < 0 || static_cast<std::size_t>(item) >= shown_.size()) return;
  const TextureRow& t = textures_[shown_[static_cast<std::size_t>(item)]];
  const fs::path dds = ExportedPicture(t);
  const fs::path png = fs::path(dds).replace_extension(".png");
  std::error_code ec;
  // A PNG beside the DDS is preferred. If it is missing, the DDS is tried, and the check below
  // reports when that is missing too.
  const fs::path picture = fs::is_regular_file(png, ec) ? png : dds;
  if (dds.empty()) {
    hooks_.message(U8(msg::PICTURE_DIR_NOT_CHOSEN));
    return;
  }
  if (!fs::is_regular_file(picture, ec)) {
    hooks_.message(U8(msg::NotExportedYet(t.block, t.entry, PathToUtf8(dds))));
    return;
  }
  if (hooks_.open) hooks_.open(U8(PathToUtf8(picture)));
}

void TextureBrowser::CopyIds() {
  wxString ids;
  for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (static_cast<std::size_t>(i) >= shown_.size()) continue;
    // A line break between the ids and none at the end: two textures give "32:5", a break and
    // "32:6".
    if (!ids.empty()) ids += "\n";
    ids += IdsText(textures_[shown_[static_cast<std::size_t>(i)]]);
  }
  if (ids.empty()) return;
  // Opens the clipboard and closes it again at the end of the method. Opening can fail while
  // another program holds it, and then nothing is copied.
  wxClipboardLocker locked;
  if (!locked) return;
  // The clipboard takes ownership of the data object, so it must not be deleted here.
  wxTheClipboard->SetData(new wxTextDataObject(ids));
}

void TextureBrowser::OnExportSelected(wxCommandEvent&) {
  if (!jobs_enabled_ || !hooks_.export_selected) return;
  // Copies of the rows, in the order shown, so the receiver does not depend on textures_ staying
  // as it is.
  std::vector<TextureRow> chosen;
  for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (static_cast<std::size_t>(i) < shown_.size())
      chosen.push_back(textures_[shown_[static_cast<std::size_t>(i)]]);
  }
  if (!chosen.empty()) hooks_.export_selected(chosen);
}

wxWindow* TextureBrowser::Grid() const {
  return grid_;
}

bool TextureBrowser::FilterHasFocus() const {
  return wxWindow::FindFocus() == filter_;
}

bool TextureBrowser::GridView() const {
  return grid_toggle_->GetValue();
}

void TextureBrowser::SetGridView(bool grid) {
  // SetValue sends no event, so the checkbox does not call back; a call from its own handler sets
  // the value it already has.
  grid_toggle_->SetValue(grid);
  if (grid == grid_->IsShown()) return;
  // Asked before the views change places, because a hidden window cannot keep the focus.
  const bool had_focus = wxWindow::FindFocus() == list_ || wxWindow::FindFocus() == grid_;
  list_->Show(!grid);
  grid_->Show(grid);
  // The layout gives the shown view its size, and Reset needs the grid's width to count the
  // columns, so the order matters.
  grid_->GetParent()->Layout();
  grid_->Reset();
  const long item = SelectedIndex();
  if (grid) {
    grid_->EnsureVisible(item);
  } else if (item >= 0) {
    list_->EnsureVisible(item);
  }
  if (had_focus) (grid ? static_cast<wxWindow*>(grid_) : list_)->SetFocus();
}

void TextureBrowser::SetShownSide(int side) {
  side = std::clamp(side, MIN_SHOWN_SIDE, MAX_SHOWN_SIDE);
  // A size from outside, or one that was clamped, moves the slider too; a call from the slider
  // itself finds it in place.
  if (side_slider_->GetValue() != side) side_slider_->SetValue(side);
  side_slider_->SetToolTip(U8(msg::ThumbnailSizeTip(side)));
  // The slider and its tip are right by now. Going on would throw away every bitmap for no change.
  if (side == side_) return;
  side_ = side;
  // side_ is already set at this point, as the grid reads it for its tile size and the list gets
  // the same value.
  list_->SetSide(side);
  list_->SetColumnWidth(0, side + FromDIP(12));
  list_->Refresh();
  grid_->ForgetBitmaps();
  grid_->Reset();
  const long item = SelectedIndex();
  if (item >= 0 && grid_->IsShown()) {
    grid_->EnsureVisible(item);
  } else if (item >= 0) {
    list_->EnsureVisible(item);
  }
}

int TextureBrowser::PreviewHeight() const {
  const int height = splitter_->GetClientSize().y;
  // Before the pane has had its size (the browser has not shown yet), the height it was given.
  if (!splitter_->IsSplit() || height < 2 * splitter_->GetMinimumPaneSize()) return requested_preview_height_;
  // The sash position is the height of the upper pane: with 700 in all and the sash at 400, the
  // preview has 300.
  return height - splitter_->GetSashPosition();
}

TextureBrowser::View TextureBrowser::CurrentView() const {
  View view;
  view.grid = GridView();
  view.side = side_;
  view.sort_column = sort_column_;
  view.sort_ascending = sort_ascending_;
  // Starts at 1 because the first column's width follows from side and is not kept apart.
  for (int c = 1; c < list_->GetColumnCount(); ++c) view.column_widths.push_back(list_->GetColumnWidth(c));
  view.preview_height = PreviewHeight();
  return view;
}

void TextureBrowser::SetView(const View& view) {
  // The size comes first: it sets the first column's width, which the stored widths do not
  // include.
  SetShownSide(view.side);
  SetGridView(view.grid);
  if (view.sort_column != sort_column_ || view.sort_ascending != sort_ascending_)
    SortBy(view.sort_column, view.sort_ascending);
  // Widths are taken only if there is one for each column after the first, so a view kept for
  // another set of columns cannot give a width to the wrong one.
  if (static_cast<int>(view.column_widths.size()) == list_->GetColumnCount() - 1) {
    for (int c = 1; c < list_->GetColumnCount(); ++c) {
      const int width = view.column_widths[static_cast<std::size_t>(c - 1)];
      // A width of 0, a negative one or one past the limit is passed over, and that column keeps
      // its present width.
      if (width > 0 && width <= FromDIP(2000)) list_->SetColumnWidth(c, width);
    }
  }
  if (view.preview_height > 0) SetPreviewHeight(view.preview_height);
}

// The height is also remembered, so that PreviewHeight and a view saved early give it back while
// the splitter is still too small to tell.
void TextureBrowser::SetPreviewHeight(int height) {
  // From the bottom, whatever height the pane has by the time it is placed.
  requested_preview_height_ = height;
  splitter_->SetSashPosition(-height);
}

}  // namespace rv2k
