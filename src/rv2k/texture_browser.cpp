#include "rv2k/texture_browser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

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

wxString TextureName(const TextureRow& t) {
  return U8("目录 ") + Number(t.block) + U8(" 文件 ") + Number(t.entry);
}

// Reads two numbers "N:M" or "N/M"; false for anything else.
bool ParsePair(const wxString& word, wxUniChar separator, unsigned long& a, unsigned long& b) {
  const int at = word.Find(separator);
  if (at <= 0) return false;
  return word.Left(static_cast<std::size_t>(at)).ToULong(&a) &&
         word.Mid(static_cast<std::size_t>(at) + 1).ToULong(&b);
}

// A thumbnail in a bitmap of the list's image size, centred, clear around it.
wxBitmap SlotBitmap(const Thumbnail& thumb) {
  wxImage image(static_cast<int>(THUMBNAIL_SIDE), static_cast<int>(THUMBNAIL_SIDE));
  image.SetAlpha();
  unsigned char* rgb = image.GetData();
  unsigned char* alpha = image.GetAlpha();
  std::memset(alpha, 0, std::size_t{THUMBNAIL_SIDE} * THUMBNAIL_SIDE);
  const std::uint32_t w = std::min(thumb.width, THUMBNAIL_SIDE);
  const std::uint32_t h = std::min(thumb.height, THUMBNAIL_SIDE);
  const std::uint32_t x0 = (THUMBNAIL_SIDE - w) / 2;
  const std::uint32_t y0 = (THUMBNAIL_SIDE - h) / 2;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t to = (std::size_t{y0 + y} * THUMBNAIL_SIDE + x0);
    std::memcpy(rgb + 3 * to, thumb.rgb.data() + std::size_t{3} * y * thumb.width, std::size_t{3} * w);
    std::memset(alpha + to, 0xFF, w);
  }
  return wxBitmap(image);
}

}  // namespace

bool MatchesFilter(const TextureRow& row, const wxString& filter) {
  wxStringTokenizer words(filter, U8(" \t,，"), wxTOKEN_STRTOK);
  while (words.HasMoreTokens()) {
    const wxString word = words.GetNextToken().Lower();
    unsigned long a = 0;
    unsigned long b = 0;
    bool match = false;
    if (word == U8("人物头像") || word == U8("头像")) {
      match = IsPortraitBlock(row.block);
    } else if (word == "dxt1" || word == "dxt5") {
      match = word == wxString(DxtKindName(row.kind)).Lower();
    } else if (word.ToULong(&a)) {
      match = a == row.block;
    } else if (ParsePair(word, ':', a, b) || ParsePair(word, '/', a, b)) {
      match = a == row.block && b == row.entry;
    } else if (ParsePair(word, 'x', a, b) || ParsePair(word, U8("×")[0], a, b) ||
               ParsePair(word, '*', a, b)) {
      match = a == row.width && b == row.height;
    }
    if (!match) return false;
  }
  return true;
}

std::string DropRefusal(const TextureRow& texture, const std::string& picture_utf8) {
  return PictureDropRefusal(picture_utf8, texture.width, texture.height, texture.kind);
}

// ---------------------------------------------------------------------------------------------

// What the listing thread hands to the GUI thread.
struct TextureBrowser::Scan {
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<TextureRow> rows;
  std::vector<std::pair<std::uint64_t, Thumbnail>> thumbnails;
  std::vector<std::string> problems;
  std::string error;
  bool done = false;
};

struct TextureBrowser::PreviewLoad {
  std::uint64_t key = 0;
  std::string replacement;
  std::atomic<bool> ready{false};  // `pictures` is made
  PreviewPictures pictures;
};

// ---------------------------------------------------------------------------------------------

class TextureBrowser::TextureList : public wxListCtrl {
 public:
  explicit TextureList(wxWindow* parent, TextureBrowser& owner)
      : wxListCtrl(parent, IDC_BROWSER_LIST, wxDefaultPosition, wxDefaultSize,
                   wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_THEME),
        owner_(owner),
        images_(static_cast<int>(THUMBNAIL_SIDE), static_cast<int>(THUMBNAIL_SIDE), false, BITMAP_SLOTS) {
    wxImage blank(static_cast<int>(THUMBNAIL_SIDE), static_cast<int>(THUMBNAIL_SIDE));
    blank.SetAlpha();
    std::memset(blank.GetAlpha(), 0, std::size_t{THUMBNAIL_SIDE} * THUMBNAIL_SIDE);
    const wxBitmap empty(blank);
    for (int i = 0; i < BITMAP_SLOTS; ++i) images_.Add(empty);
    SetImageList(&images_, wxIMAGE_LIST_SMALL);
    slot_key_.assign(BITMAP_SLOTS, NO_KEY);
    slot_used_.assign(BITMAP_SLOTS, 0);
    queued_attr_.SetBackgroundColour(wxColour(255, 244, 200));
  }

  // Forgets every bitmap (a new archive).
  void ForgetBitmaps() {
    slot_key_.assign(BITMAP_SLOTS, NO_KEY);
    slot_of_.clear();
  }

  // The bitmap slot of a texture with a thumbnail, made now when it has none.
  int SlotOf(std::uint64_t key, const Thumbnail& thumb) const {
    ++clock_;
    if (const auto it = slot_of_.find(key); it != slot_of_.end()) {
      slot_used_[static_cast<std::size_t>(it->second)] = clock_;
      return it->second;
    }
    const auto oldest = std::min_element(slot_used_.begin(), slot_used_.end());
    const int slot = static_cast<int>(oldest - slot_used_.begin());
    if (slot_key_[static_cast<std::size_t>(slot)] != NO_KEY)
      slot_of_.erase(slot_key_[static_cast<std::size_t>(slot)]);
    slot_key_[static_cast<std::size_t>(slot)] = key;
    slot_used_[static_cast<std::size_t>(slot)] = clock_;
    slot_of_[key] = slot;
    images_.Replace(slot, SlotBitmap(thumb));
    return slot;
  }

 private:
  static constexpr std::uint64_t NO_KEY = ~std::uint64_t{0};

  wxString OnGetItemText(long item, long column) const override {
    if (item < 0 || static_cast<std::size_t>(item) >= owner_.ShownCount()) return {};
    return owner_.ShownText(static_cast<std::size_t>(item), static_cast<BrowserColumn>(column));
  }
  int OnGetItemImage(long item) const override {
    if (item < 0 || static_cast<std::size_t>(item) >= owner_.ShownCount()) return -1;
    return owner_.ImageOf(owner_.shown_[static_cast<std::size_t>(item)]);
  }
  int OnGetItemColumnImage(long item, long column) const override {
    return column == 0 ? OnGetItemImage(item) : -1;
  }
  wxItemAttr* OnGetItemAttr(long item) const override {
    if (item < 0 || static_cast<std::size_t>(item) >= owner_.ShownCount()) return nullptr;
    const TextureRow& t = owner_.ShownTexture(static_cast<std::size_t>(item));
    return owner_.queued_.count(Key(t.block, t.entry)) ? &queued_attr_ : nullptr;
  }

  TextureBrowser& owner_;
  mutable wxImageList images_;
  mutable std::vector<std::uint64_t> slot_key_;
  mutable std::vector<std::uint64_t> slot_used_;
  mutable std::unordered_map<std::uint64_t, int> slot_of_;
  mutable std::uint64_t clock_ = 0;
  mutable wxItemAttr queued_attr_;
};

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

// Files dropped on the list go to the texture under the mouse; on the preview, to the one shown.
class TextureBrowser::DropTarget : public wxFileDropTarget {
 public:
  DropTarget(TextureBrowser& owner, bool on_list) : owner_(owner), on_list_(on_list) {}

  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override {
    std::vector<std::string> files;
    for (const wxString& name : names) files.push_back(name.utf8_string());
    long item = wxNOT_FOUND;
    if (on_list_) {
      int flags = 0;
      item = owner_.list_->HitTest(wxPoint(x, y), flags);
    } else {
      item = owner_.SelectedIndex();
    }
    if (item == wxNOT_FOUND || static_cast<std::size_t>(item) >= owner_.ShownCount()) {
      owner_.hooks_.message(U8("请把图片拖放到列表中要替换的贴图上。"));
      return false;
    }
    // The drop ends before any box is shown: the file manager is not kept waiting.
    owner_.CallAfter(
        [owner = &owner_, item, files] { owner->DropOn(static_cast<std::size_t>(item), files); });
    return true;
  }

 private:
  TextureBrowser& owner_;
  bool on_list_;
};

// ---------------------------------------------------------------------------------------------

TextureBrowser::TextureBrowser(wxWindow* parent, Hooks hooks)
    : wxPanel(parent, wxID_ANY), hooks_(std::move(hooks)) {
  if (!hooks_.message) hooks_.message = [](const wxString&) {};
  const int gap = FromDIP(4);

  filter_ = new wxTextCtrl(this, IDC_BROWSER_FILTER, wxString());
  filter_->SetHint(U8("筛选：32、32:5、人物头像、512x512、DXT5"));
  filter_->SetToolTip(U8("按目录号、目录:文件、“人物头像”、宽x高或格式筛选；几个词之间用空格"));
  actual_size_ = new wxCheckBox(this, IDC_BROWSER_ACTUAL_SIZE, U8("原始大小(&1)"));
  actual_size_->SetToolTip(U8("预览按 1:1 显示；不选时缩放到预览区的大小"));
  export_selected_ = new wxButton(this, IDC_BROWSER_EXPORT_SELECTED, U8("导出所选(&S)"));
  export_selected_->SetToolTip(
      U8("把选中的贴图导出为 DDS 图片（和 PNG 预览）到图片文件夹，文件名与全部导出时相同"));
  export_selected_->Disable();

  auto* splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxSP_LIVE_UPDATE | wxSP_3DSASH | wxSP_NO_XP_THEME);
  list_ = new TextureList(splitter, *this);
  // Each column as wide as its heading or its widest usual text, whichever is wider, plus room for
  // the sort mark: measured, since the toolkits' own fitting to the heading differs.
  struct Column {
    const char* heading;
    const char* widest;
  };
  const Column columns[] = {{"缩略图", ""},          {"目录", "48"},           {"文件", "9999"},
                            {"宽×高", "2048×2048"},  {"格式", "DXT5"},         {"压缩后", "1023.9 KB"},
                            {"解压后", "1023.9 KB"}, {"人物头像", "人物头像"}, {"替换为", "a_long_name.png"}};
  for (const Column& c : columns) {
    const int width = std::max(list_->GetTextExtent(U8(c.heading)).x, list_->GetTextExtent(U8(c.widest)).x);
    list_->AppendColumn(U8(c.heading), wxLIST_FORMAT_LEFT, width + FromDIP(24));
  }
  list_->SetColumnWidth(0, static_cast<int>(THUMBNAIL_SIDE) + FromDIP(12));
  list_->SetDropTarget(new DropTarget(*this, true));
  preview_ = new TexturePreview(splitter, IDC_BROWSER_PREVIEW);
  preview_->SetDropTarget(new DropTarget(*this, false));
  preview_->Clear(U8("选择一个贴图，在这里预览"));
  splitter->SetMinimumPaneSize(FromDIP(120));
  splitter->SetSashGravity(0.5);
  splitter->SplitHorizontally(list_, preview_, -FromDIP(300));  // the preview below, 300 high

  note_ = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                           wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(filter_, wxSizerFlags(1).Align(wxALIGN_CENTER_VERTICAL));
  top->AddSpacer(gap);
  top->Add(actual_size_, wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
  top->AddSpacer(gap);
  top->Add(export_selected_, wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, wxSizerFlags().Expand());
  column->AddSpacer(gap);
  column->Add(splitter, wxSizerFlags(1).Expand());
  column->AddSpacer(gap);
  column->Add(note_, wxSizerFlags().Expand());
  SetSizer(column);
  SetMinSize(wxSize(FromDIP(440), FromDIP(420)));

  filter_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { SetFilter(filter_->GetValue()); });
  actual_size_->Bind(wxEVT_CHECKBOX,
                     [this](wxCommandEvent&) { preview_->SetActualSize(actual_size_->GetValue()); });
  export_selected_->Bind(wxEVT_BUTTON, &TextureBrowser::OnExportSelected, this);
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, &TextureBrowser::OnSelected, this);
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) {
    export_selected_->Enable(jobs_enabled_ && list_->GetSelectedItemCount() > 0);
  });
  list_->Bind(wxEVT_LIST_COL_CLICK, &TextureBrowser::OnColumnClick, this);
  list_->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &TextureBrowser::OnContextMenu, this);
  preview_generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  UpdateNote();
}

TextureBrowser::~TextureBrowser() {
  StopScan();
  preview_generation_->fetch_add(1);
  preview_pool_.Stop();
}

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
  if (archive == archive_utf8_ && (scan_ || !textures_.empty())) return;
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
  list_->ForgetBitmaps();
  list_->SetItemCount(0);
  list_->Refresh();
  preview_key_ = ~std::uint64_t{0};
  preview_->Clear(U8("选择一个贴图，在这里预览"));
  std::error_code ec;
  if (archive.empty() || !fs::is_regular_file(PathFromUtf8(archive), ec)) {
    UpdateNote();
    return;
  }
  auto scan = std::make_shared<Scan>();
  try {
    scan_thread_ = std::thread([this, scan, archive] {
      ListOptions options;
      options.portraits_first = true;
      options.stop = [scan] { return scan->stop.load(); };
      options.visit = [this, scan](const TextureRow& row, ByteSpan record) {
        Thumbnail thumb;
        TextureRecordInfo info;
        std::string why;
        // A texture that cannot be drawn keeps an empty thumbnail: it is done with.
        if (ParseTextureRecord(record, info) == LayoutStatus::ok &&
            !MakeThumbnail(info.pixels, info.width, info.height, info.kind, THUMBNAIL_SIDE, thumb, why)) {
          thumb = Thumbnail();
        }
        {
          std::lock_guard lock(scan->mu);
          scan->thumbnails.emplace_back(Key(row.block, row.entry), std::move(thumb));
        }
        Wake();
      };
      options.block_done = [this, scan](std::uint32_t, const std::vector<TextureRow>& rows) {
        {
          std::lock_guard lock(scan->mu);
          scan->rows.insert(scan->rows.end(), rows.begin(), rows.end());
        }
        Wake();
      };
      std::vector<TextureRow> rows;
      std::vector<std::string> problems;
      std::string error;
      bool ok = false;
      try {
        ok = ListArchive(PathFromUtf8(archive), rows, problems, error, options);
      } catch (const std::exception& e) {
        error = e.what();
      }
      {
        std::lock_guard lock(scan->mu);
        scan->problems = std::move(problems);
        if (!ok) scan->error = error.empty() ? std::string("无法读取存档") : error;
        scan->done = true;
      }
      Wake();
    });
  } catch (const std::system_error& e) {
    error_ = e.what();
    UpdateNote();
    return;
  }
  scan_ = std::move(scan);
  UpdateNote();
}

void TextureBrowser::SetQueue(const std::vector<Replacement>& queue) {
  queued_.clear();
  for (const Replacement& r : queue) queued_[Key(r.dir_id, r.file_id)] = r.picture;
  list_->Refresh();
  // The preview shows the new picture beside the old one when it changed.
  if (preview_key_ != ~std::uint64_t{0}) {
    const auto it = queued_.find(preview_key_);
    const std::string now = it == queued_.end() ? std::string() : it->second;
    if (!preview_load_ || preview_load_->replacement != now) LoadPreview();
  }
}

void TextureBrowser::EnableJobs(bool enable) {
  jobs_enabled_ = enable;
  export_selected_->Enable(enable && list_->GetSelectedItemCount() > 0);
}

wxString TextureBrowser::ShownText(std::size_t i, BrowserColumn column) const {
  const TextureRow& t = textures_[shown_[i]];
  switch (column) {
    case BrowserColumn::thumbnail:
      return {};
    case BrowserColumn::block:
      return Number(t.block);
    case BrowserColumn::entry:
      return Number(t.entry);
    case BrowserColumn::size:
      return Number(t.width) + U8("×") + Number(t.height);
    case BrowserColumn::kind:
      return DxtKindName(t.kind);
    case BrowserColumn::packed:
      return U8(msg::Length(t.entry_size));
    case BrowserColumn::unpacked:
      return U8(msg::Length(t.unpacked_size));
    case BrowserColumn::portrait:
      return IsPortraitBlock(t.block) ? U8("人物头像") : wxString();
    case BrowserColumn::replacement: {
      const auto it = queued_.find(Key(t.block, t.entry));
      return it == queued_.end() ? wxString() : wxFileName(U8(it->second)).GetFullName();
    }
    case BrowserColumn::count:
      break;
  }
  return {};
}

int TextureBrowser::ImageOf(std::size_t texture) const {
  const TextureRow& t = textures_[texture];
  const std::uint64_t key = Key(t.block, t.entry);
  const auto it = thumbnails_.find(key);
  if (it == thumbnails_.end() || it->second.width == 0) return -1;
  return list_->SlotOf(key, it->second);
}

wxListCtrl* TextureBrowser::List() const {
  return list_;
}

std::size_t TextureBrowser::VisibleRowsWaiting() const {
  if (shown_.empty()) return std::max<std::size_t>(1, static_cast<std::size_t>(list_->GetCountPerPage()));
  const long top = std::max(0L, list_->GetTopItem());
  const long end = std::min(static_cast<long>(shown_.size()), top + std::max(1, list_->GetCountPerPage()));
  std::size_t waiting = 0;
  for (long i = top; i < end; ++i) {
    const TextureRow& t = textures_[shown_[static_cast<std::size_t>(i)]];
    if (!thumbnails_.count(Key(t.block, t.entry))) ++waiting;
  }
  return waiting;
}

wxString TextureBrowser::Note() const {
  return note_->GetLabelText();
}

void TextureBrowser::UpdateNote() {
  wxString text;
  if (archive_utf8_.empty()) {
    text = U8("选择游戏文件夹后，这里列出存档里的全部贴图");
  } else if (!error_.empty()) {
    text = U8("无法读取存档：") + U8(error_);
  } else if (textures_.empty() && !scan_) {
    std::error_code ec;
    text = fs::is_regular_file(PathFromUtf8(archive_utf8_), ec) ? U8("存档里没有贴图")
                                                                : U8("游戏文件夹里没有 RES_PK/res_grp.bin");
  } else {
    text = U8("共 ") + wxString::Format("%zu", textures_.size()) + U8(" 张贴图");
    if (shown_.size() != textures_.size())
      text += U8("，筛选出 ") + wxString::Format("%zu", shown_.size()) + U8(" 张");
    if (scan_) text += U8("（正在读取存档…）");
    if (!problems_.empty())
      text += U8("；") + wxString::Format("%zu", problems_.size()) + U8(" 个条目无法读取");
    if (!scan_ && !textures_.empty()) text += U8("。把 DDS 或 PNG 图片拖放到贴图上，就加入导入队列替换它");
  }
  note_->SetLabelText(text);
  if (!problems_.empty()) {
    wxString tip;
    for (std::size_t i = 0; i < problems_.size() && i < 20; ++i) tip += (i ? "\n" : "") + U8(problems_[i]);
    note_->SetToolTip(tip);
  } else {
    note_->UnsetToolTip();
  }
}

void TextureBrowser::Wake() {
  // One call at a time waits on the GUI thread: it takes whatever is ready by then.
  if (wake_pending_.exchange(true)) return;
  CallAfter([this] {
    wake_pending_ = false;
    TakeScanResults();
    TakePreview();
  });
}

void TextureBrowser::TakeScanResults() {
  if (!scan_) return;
  std::vector<TextureRow> rows;
  std::vector<std::pair<std::uint64_t, Thumbnail>> thumbnails;
  bool done = false;
  {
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
      by_key_[Key(row.block, row.entry)] = textures_.size();
      textures_.push_back(std::move(row));
    }
    Reshow();
  } else if (repaint) {
    list_->Refresh();
  }
  if (done) {
    if (scan_thread_.joinable()) scan_thread_.join();
    scan_.reset();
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

  shown_.clear();
  for (std::size_t i = 0; i < textures_.size(); ++i) {
    if (MatchesFilter(textures_[i], filter_text_)) shown_.push_back(i);
  }
  const auto value = [](const TextureRow& t, BrowserColumn c) -> std::uint64_t {
    switch (c) {
      case BrowserColumn::block:
        return t.block;
      case BrowserColumn::entry:
        return t.entry;
      case BrowserColumn::size:
        return std::uint64_t{t.width} * t.height;
      case BrowserColumn::kind:
        return static_cast<std::uint64_t>(t.kind);
      case BrowserColumn::packed:
        return t.entry_size;
      case BrowserColumn::unpacked:
        return t.unpacked_size;
      case BrowserColumn::portrait:
        return IsPortraitBlock(t.block) ? 0 : 1;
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
      const bool qa = queued_.count(Key(ta.block, ta.entry)) != 0;
      const bool qb = queued_.count(Key(tb.block, tb.entry)) != 0;
      if (qa != qb) return ascending ? qa : qb;
    } else {
      const std::uint64_t va = value(ta, column);
      const std::uint64_t vb = value(tb, column);
      if (va != vb) return ascending ? va < vb : va > vb;
    }
    return IndexOrder(ta, tb);
  });

  list_->SetItemCount(static_cast<long>(shown_.size()));
  for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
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
  UpdateNote();
}

void TextureBrowser::SetFilter(const wxString& text) {
  if (filter_->GetValue() != text) filter_->ChangeValue(text);
  filter_text_ = text;
  Reshow();
}

void TextureBrowser::SortBy(BrowserColumn column, bool ascending) {
  sort_column_ = column;
  sort_ascending_ = ascending;
  if (column == BrowserColumn::thumbnail) {
    list_->RemoveSortIndicator();
  } else {
    list_->ShowSortIndicator(static_cast<int>(column), ascending);
  }
  Reshow();
}

void TextureBrowser::OnColumnClick(wxListEvent& event) {
  const int c = event.GetColumn();
  if (c < 0 || c >= static_cast<int>(BrowserColumn::count)) return;
  const auto column = static_cast<BrowserColumn>(c);
  // A second click on the same column turns the order round; the thumbnail column goes back to
  // the archive's order.
  SortBy(column, column == sort_column_ ? !sort_ascending_ : true);
}

long TextureBrowser::SelectedIndex() const {
  const long focused = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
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
}

void TextureBrowser::OnSelected(wxListEvent& event) {
  export_selected_->Enable(jobs_enabled_);
  const long item = event.GetIndex();
  if (item < 0 || static_cast<std::size_t>(item) >= shown_.size()) return;
  const TextureRow& t = textures_[shown_[static_cast<std::size_t>(item)]];
  if (hooks_.selected) hooks_.selected(t.block, t.entry);
  preview_key_ = Key(t.block, t.entry);
  LoadPreview();
}

void TextureBrowser::LoadPreview() {
  const auto where = by_key_.find(preview_key_);
  if (where == by_key_.end()) return;
  const TextureRow texture = textures_[where->second];
  const auto queued = queued_.find(preview_key_);
  auto load = std::make_shared<PreviewLoad>();
  load->key = preview_key_;
  load->replacement = queued == queued_.end() ? std::string() : queued->second;
  const std::uint64_t generation = preview_generation_->fetch_add(1) + 1;
  auto current = preview_generation_;
  preview_pool_.Submit([this, load, archive = archive_utf8_, texture, generation, current] {
    try {
      // A later selection may have come: this one is then not wanted any more.
      load->pictures = MakePreviewPictures(archive, texture, load->replacement,
                                           [&] { return current->load() == generation; });
    } catch (const std::exception& e) {
      load->pictures.old_error = e.what();
    }
    load->ready = true;
    Wake();
  });
  preview_load_ = std::move(load);
  preview_->Clear(U8("正在读取…"));
}

void TextureBrowser::TakePreview() {
  if (!preview_load_ || !preview_load_->ready) return;
  const PreviewPictures pictures = std::move(preview_load_->pictures);
  const std::uint64_t key = preview_load_->key;
  const std::string preview_replacement = preview_load_->replacement;
  preview_load_.reset();
  const auto where = by_key_.find(key);
  if (key != preview_key_ || where == by_key_.end()) return;
  const TextureRow& t = textures_[where->second];
  std::vector<TexturePreview::Picture> shown;
  const wxString size = Number(t.width) + U8("×") + Number(t.height) + " " + DxtKindName(t.kind);
  shown.push_back(
      {ImageOfRgb(pictures.old_picture), TextureName(t) + U8("，") + size, U8(pictures.old_error), {}, 0});
  if (pictures.has_new) {
    shown.push_back({ImageOfRgb(pictures.new_picture),
                     U8("替换为：") + wxFileName(U8(preview_replacement)).GetFullName(),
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
  return !preview_load_ && preview_->PictureCount() == 2;
}

bool TextureBrowser::DropOn(std::size_t i, const std::vector<std::string>& files_utf8) {
  if (i >= shown_.size()) return false;
  if (!jobs_enabled_) {
    hooks_.message(U8("导出或导入正在进行，等它结束后再替换贴图。"));
    return false;
  }
  if (files_utf8.size() != 1) {
    hooks_.message(U8("一次只能把一张图片拖放到一个贴图上。"));
    return false;
  }
  const TextureRow& t = textures_[shown_[i]];
  if (const std::string why = DropRefusal(t, files_utf8.front()); !why.empty()) {
    hooks_.message(U8(why));
    return false;
  }
  if (hooks_.replace) hooks_.replace(Replacement{t.block, t.entry, files_utf8.front()});
  SelectShown(i);
  return true;
}

void TextureBrowser::ChooseReplacement() {
  const long item = SelectedIndex();
  if (item < 0 || static_cast<std::size_t>(item) >= shown_.size()) return;
  const TextureRow& t = textures_[shown_[static_cast<std::size_t>(item)]];
  wxFileDialog picker(this, U8("请选择替换") + TextureName(t) + U8("的图片"), wxString(), wxString(),
                      U8("图片 (*.dds;*.png)|*.dds;*.DDS;*.png;*.PNG|所有文件|*"),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (picker.ShowModal() != wxID_OK) return;
  DropOn(static_cast<std::size_t>(item), {picker.GetPath().utf8_string()});
}

void TextureBrowser::OnContextMenu(wxListEvent& event) {
  if (event.GetIndex() < 0) return;
  wxMenu menu;
  menu.Append(IDC_BROWSER_REPLACE, U8("替换…(&R)"))->Enable(jobs_enabled_);
  menu.Append(IDC_BROWSER_EXPORT_SELECTED, U8("导出所选(&S)"))->Enable(jobs_enabled_);
  const int chosen = list_->GetPopupMenuSelectionFromUser(menu);
  if (chosen == IDC_BROWSER_REPLACE) {
    ChooseReplacement();
  } else if (chosen == IDC_BROWSER_EXPORT_SELECTED) {
    wxCommandEvent unused;
    OnExportSelected(unused);
  }
}

void TextureBrowser::OnExportSelected(wxCommandEvent&) {
  if (!jobs_enabled_ || !hooks_.export_selected) return;
  std::vector<TextureRow> chosen;
  for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (static_cast<std::size_t>(i) < shown_.size())
      chosen.push_back(textures_[shown_[static_cast<std::size_t>(i)]]);
  }
  if (!chosen.empty()) hooks_.export_selected(chosen);
}

}  // namespace rv2k
