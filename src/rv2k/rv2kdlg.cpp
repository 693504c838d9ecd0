#include "rv2k/rv2kdlg.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include <wx/bitmap.h>
#include <wx/choicdlg.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/fontenum.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stdpaths.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>
// After wx/msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>

#include "archive/archive_layout.h"
#include "jobs/export_job.h"
#include "jobs/import_job.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/picture_records.h"
#include "rv2k/desktop.h"
#include "rv2k/texture_browser.h"
#include "rv2k/wx_text.h"

namespace rv2k {

namespace {

// Whether `path` ends in "RES_PK/res_grp.bin": the game's archive, picked instead of its folder.
bool IsGameArchivePath(const fs::path& path) {
  const fs::path archive = GameArchive(fs::path());
  return SameFileName(path.filename(), archive.filename()) &&
         SameFileName(path.parent_path().filename(), archive.parent_path().filename());
}

// On Windows the program's icon resource (IDR_MAINFRAME, 128), as the file manager shows it;
// elsewhere, or where the resource is missing (a test program), the same picture drawn here.
wxIcon MakeAppIcon() {
  if (wxIcon resource = ResourceIcon(32); resource.IsOk()) return resource;
  wxBitmap bitmap(32, 32);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(20, 70, 140), 2));
    dc.SetBrush(wxBrush(wxColour(40, 110, 200)));
    dc.DrawRoundedRectangle(1, 1, 30, 30, 5);
    dc.SetFont(wxFontInfo(9).Bold().Family(wxFONTFAMILY_SWISS));
    dc.SetTextForeground(*wxWHITE);
    const wxString text = "RV";
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, (32 - extent.x) / 2, (32 - extent.y) / 2);
  }
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

// Warnings of one job, shown together after it; a long list is cut short.
wxString WarningText(const std::vector<std::string>& warnings) {
  constexpr std::size_t MAX_LINES = 20;
  wxString text;
  for (std::size_t i = 0; i < warnings.size() && i < MAX_LINES; ++i) {
    if (!text.empty()) text += "\n";
    text += U8(warnings[i]);
  }
  if (warnings.size() > MAX_LINES) {
    text += "\n" + U8(msg::MoreWarnings(warnings.size() - MAX_LINES));
  }
  return text;
}

// A picture path as typed or pasted: without the white space around it, and without the quotes
// that a path copied from a file manager may come in.
std::string PicturePathText(const wxString& text) {
  wxString path = text;
  path.Trim(true).Trim(false);
  if (path.length() >= 2 && path.StartsWith("\"") && path.EndsWith("\""))
    path = path.Mid(1, path.length() - 2);
  return path.utf8_string();
}

// Reads a number box for the queue, as the import reads it: the number must be written out.
bool ReadQueueId(const wxTextCtrl& box, const char* name, std::uint32_t& value, wxString& error) {
  const std::string text = box.GetValue().utf8_string();
  const IdTextStatus status = ParseIdText(text, value);
  if (status == IdTextStatus::ok) return true;
  error = U8(IdTextError(status, name, text));
  return false;
}

// A number box takes digits only, as typed; keys with Alt or Ctrl pass through, so that the
// buttons' mnemonics (Alt+E, Alt+I, Alt+Q) and the clipboard's keys work from it as from any box.
void KeepDigitsOnly(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (event.AltDown() || event.ControlDown() || event.RawControlDown() || event.MetaDown() ||
      key < WXK_SPACE || key == WXK_DELETE || key >= WXK_START || (key >= '0' && key <= '9')) {
    event.Skip();
    return;
  }
  wxBell();
}

// A path box takes a folder (or a file, for the picture) dropped on it from the file manager.
class PathDropTarget : public wxFileDropTarget {
 public:
  PathDropTarget(wxTextCtrl& box, bool folder) : box_(box), folder_(folder) {}

  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    if (names.size() != 1) return false;
    const fs::path dropped = PathFromUtf8(names[0].utf8_string());
    std::error_code ec;
    fs::path path = dropped;
    if (folder_ && !fs::is_directory(dropped, ec)) {
      // A file stands for its folder; the game's archive for the game folder it lies in.
      path = dropped.parent_path();
      if (IsGameArchivePath(dropped)) path = path.parent_path();
    } else if (!folder_ && fs::is_directory(dropped, ec)) {
      return false;
    }
    box_.SetValue(U8(PathToUtf8(path)));
    box_.SetInsertionPointEnd();
    box_.SetFocus();
    return true;
  }

 private:
  wxTextCtrl& box_;
  bool folder_;
};

// The rest of the window takes mod files (to apply) and folders of pictures (to queue those
// edited).
class WindowDropTarget : public wxFileDropTarget {
 public:
  explicit WindowDropTarget(CRV2KDlg& dialog) : dialog_(dialog) {}

  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    std::vector<std::string> files;
    for (const wxString& name : names) files.push_back(name.utf8_string());
    // The drop ends before any box is shown: the file manager is not kept waiting.
    dialog_.CallAfter([dialog = &dialog_, files] { dialog->DropOnWindow(files); });
    return true;
  }

 private:
  CRV2KDlg& dialog_;
};

// Whether a character may end a line before the next one: after a space, or between two Chinese
// characters unless the second is punctuation that closes (，。：) or the first one that opens (（“).
bool BreakAfter(wxUniChar c, wxUniChar next) {
  if (c == ' ') return true;
  const auto wide = [](wxUniChar u) { return u.GetValue() >= 0x2E80; };
  const wxString closing = U8("，。：；、！？）》”’…");
  const wxString opening = U8("（《“‘");
  return (wide(c) || wide(next)) && closing.Find(next) == wxNOT_FOUND && opening.Find(c) == wxNOT_FOUND;
}

// The start of a queue row, before the picture's path: "目录 N 文件 M ← ".
wxString QueueRowHead(const Replacement& replacement) {
  return U8(msg::QueueRowHead(replacement.key.block, replacement.key.entry));
}

}  // namespace

std::string GameFolderProblem(const std::string& text_utf8) {
  if (text_utf8.empty()) return msg::GAME_DIR_NOT_CHOSEN;
  const fs::path dir = PathFromUtf8(text_utf8);
  std::error_code ec;
  if (!fs::exists(dir, ec)) return msg::GameDirMissing(text_utf8);
  const fs::path archive = GameArchive(dir);
  const fs::path archive_name = archive.filename();
  if (!fs::is_directory(dir, ec)) {
    // The archive itself, picked as a file, names its game folder.
    if (IsGameArchivePath(dir)) {
      return msg::NoArchiveInGameDir(PathToUtf8(GameArchive(dir)),
                                     msg::ChoseResPkItself(PathToUtf8(dir.parent_path().parent_path())));
    }
    return msg::GameDirIsAFile(text_utf8);
  }
  if (fs::is_regular_file(archive, ec)) return {};
  // A folder near the one chosen that holds the archive: the RES_PK folder itself was chosen, or
  // the folder the game's folder lies in.
  std::string hint;
  if (fs::is_regular_file(dir / archive_name, ec)) {
    hint = msg::ChoseResPkItself(PathToUtf8(dir.parent_path()));
  } else {
    int looked = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end && looked < 200;
         it.increment(ec), ++looked) {
      std::error_code ignored;
      if (it->is_directory(ignored) && fs::is_regular_file(GameArchive(it->path()), ignored)) {
        hint = msg::ArchiveOneLevelDown(PathToUtf8(it->path()));
        break;
      }
    }
  }
  return msg::NoArchiveInGameDir(PathToUtf8(archive), hint);
}

std::string PictureFolderProblem(const std::string& text_utf8) {
  if (text_utf8.empty()) return msg::PICTURE_DIR_NOT_CHOSEN;
  std::error_code ec;
  const fs::path dir = PathFromUtf8(text_utf8);
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) return msg::PictureDirIsAFile(text_utf8);
  return {};
}

wxRect FirstWindowRect(const wxRect& work_area, const wxSize& smallest, bool browser) {
  // With the browser, most of the screen, for the textures; without, room for long paths in the
  // boxes and a few rows of the queue.
  const double share = browser ? 0.8 : 0.6;
  auto side = [share](int work, int least) {
    return std::max(least, std::min(work, static_cast<int>(std::lround(work * share))));
  };
  const wxSize size(side(work_area.width, smallest.x), side(work_area.height, smallest.y));
  return wxRect(work_area.x + std::max(0, (work_area.width - size.x) / 2),
                work_area.y + std::max(0, (work_area.height - size.y) / 2), size.x, size.y);
}

wxString WrapToWidth(const wxString& text, const wxWindow& window, int width) {
  wxString out;
  wxString line;
  wxClientDC dc(const_cast<wxWindow*>(&window));
  dc.SetFont(window.GetFont());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    if (*it == '\n') {
      out += line + "\n";
      line.clear();
      continue;
    }
    line += *it;
    if (line.length() < 2 || dc.GetTextExtent(line).x <= width) continue;
    // Too wide: the line ends at its last place to break, else before this character.
    std::size_t cut = line.length() - 1;
    for (std::size_t i = line.length() - 1; i-- > 0;) {
      if (BreakAfter(line[i], line[i + 1])) {
        cut = i + 1;
        break;
      }
    }
    // A space where a line ends stays at its end, unseen: the text reads the same without the
    // breaks.
    out += line.Left(cut) + "\n";
    line = line.Mid(cut);
  }
  return out + line;
}

wxFont DialogFont() {
  for (const char* face : {"微软雅黑", "Microsoft YaHei"}) {
    const wxString name = U8(face);
    if (wxFontEnumerator::IsValidFacename(name)) return wxFont(wxFontInfo(9).FaceName(name));
  }
  return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// ---------------------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, U8(msg::ABOUT_TITLE), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
  SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  auto du = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto dus = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };

  wxIcon icon;
  if (auto* main = dynamic_cast<CRV2KDlg*>(parent)) icon = main->AppIcon();
  if (icon.IsOk()) new wxStaticBitmap(this, wxID_ANY, icon, du(14, 14), wxSize(32, 32));
  new wxStaticText(this, wxID_ANY, U8(msg::AboutVersion()), du(42, 14), dus(121, 8), wxST_NO_AUTORESIZE);
  new wxStaticText(this, wxID_ANY, U8(msg::ABOUT_PURPOSE), du(42, 26), dus(121, 8), wxST_NO_AUTORESIZE);
  auto* ok = new wxButton(this, IDC_ABOUT_OK, U8(msg::OK_BUTTON), du(113, 41), dus(50, 14));
  ok->SetDefault();
  SetAffirmativeId(IDC_ABOUT_OK);
  SetEscapeId(IDC_ABOUT_OK);
  SetClientSize(dus(170, 62));
  ok->SetFocus();
  CentreOnParent();
}

// ---------------------------------------------------------------------------------------------

CRV2KDlg::CRV2KDlg(wxWindow* parent, const DialogOptions& options)
    : wxDialog(parent, wxID_ANY, U8(msg::WINDOW_TITLE), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER |
                   wxDIALOG_NO_PARENT),
      m_options(options),
      m_hIcon(MakeAppIcon()) {
  // No controls in a window that is not there: each would fail too.
  if (!Created()) return;
  // Set before the controls exist: they inherit it, and dialog units are measured in it.
  wxFont font = DialogFont();
  if (m_options.text_scale != 1.0)
    font.SetFractionalPointSize(font.GetFractionalPointSize() * m_options.text_scale);
  SetFont(font);
  SetWindowIcons(*this, m_hIcon);
  CreateControls();
  SetEscapeId(IDC_QUIT);

  Bind(wxEVT_BUTTON, &CRV2KDlg::OnBnClickedExport, this, IDC_EXPORT);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnBnClickedImport, this, IDC_IMPORT);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQuit, this, IDC_QUIT);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnAboutButton, this, IDC_ABOUT);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnCancelJob, this, IDC_CANCEL_JOB);
  Bind(wxEVT_CLOSE_WINDOW, &CRV2KDlg::OnClose, this);
  Bind(wxEVT_TEXT_ENTER, &CRV2KDlg::OnTextEnter, this);
  Bind(wxEVT_TEXT, &CRV2KDlg::OnPictureChanged, this, IDC_DDS_FILE);
  Bind(wxEVT_TEXT, &CRV2KDlg::OnIdChanged, this, IDC_DIR_ID);
  Bind(wxEVT_TEXT, &CRV2KDlg::OnIdChanged, this, IDC_FILE_ID);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQueueAdd, this, IDC_QUEUE_ADD);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQueueRemove, this, IDC_QUEUE_REMOVE);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQueueClear, this, IDC_QUEUE_CLEAR);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { RestoreAll(); }, IDC_RESTORE_ALL);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { QueueEditedPictures(); }, IDC_IMPORT_EDITED);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnSaveMod(); }, IDC_MOD_SAVE);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnApplyMod(); }, IDC_MOD_APPLY);
  Bind(wxEVT_LISTBOX, &CRV2KDlg::OnQueueSelect, this, IDC_QUEUE_LIST);
  Bind(wxEVT_SHOW, &CRV2KDlg::OnShow, this);
  m_placeTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { KeepPlace(); });
  Bind(
      wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { ShowBrowser(m_browserToggle->GetValue()); },
      IDC_BROWSER_TOGGLE);
  // The browser follows the game folder box: a typed path is listed once it names a game folder.
  // What the status says belongs to the game before: it goes.
  Bind(
      wxEVT_TEXT,
      [this](wxCommandEvent& event) {
        event.Skip();
        m_browser->SetGameFolder(m_gameDir->GetValue());
        if (!JobRunning() && !m_statusText.empty()) {
          SetStatus(wxString());
          m_status->UnsetToolTip();
          m_status->Hide();
        }
      },
      IDC_GAME_DIR);

  LoadSettings();
  // The browser shows unless it was hidden last time, or the screen is too narrow for it.
  const wxRect screen = wxDisplay(this).GetClientArea();
  ShowBrowser(m_settings->ReadBool("Browser", screen.width >= FromDIP(1200)));
  m_browser->SetGameFolder(m_gameDir->GetValue());
  PlaceWindow();

  AddAboutToSystemMenu(*this, IDM_ABOUTBOX);
}

CRV2KDlg::~CRV2KDlg() {
  StopJob();
  SaveSettings();
}

wxSizer* CRV2KDlg::AddBrowseEdit(int id, int button_id, Browse browse, wxTextCtrl*& edit) {
  edit = new wxTextCtrl(this, id, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  // Wide enough for a path of some length at the smallest window; the window grows it.
  edit->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(90, 0)).x, -1));
  auto* button =
      new wxButton(this, button_id, U8(msg::BROWSE), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  button->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(16, 0)).x, -1));
  button->SetToolTip(U8(browse == Browse::folder ? msg::BROWSE_FOLDER_TIP : msg::BROWSE_PICTURE_TIP));
  wxTextCtrl* box = edit;
  button->Bind(wxEVT_BUTTON, [this, box, browse](wxCommandEvent&) { PickPath(box, browse); });
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(edit, 1, wxALIGN_CENTER_VERTICAL);
  row->Add(button, 0, wxEXPAND | wxLEFT, FromDIP(2));
  return row;
}

void CRV2KDlg::PickPath(wxTextCtrl* edit, Browse browse) {
  const wxString current = edit->GetValue().Strip(wxString::both);
  wxString chosen;
  if (browse == Browse::folder) {
    wxDirDialog picker(this, U8(msg::FOLDER_PICKER), current, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (picker.ShowModal() != wxID_OK) return;
    chosen = picker.GetPath();
  } else {
    // Starts at the picture in the box, else in the exported picture tree, else where the last
    // picture was picked.
    const wxFileName file(U8(PicturePathText(current)));
    wxString folder = file.GetPath();
    if (folder.empty() || !wxDirExists(folder)) {
      const std::string pictures = m_pictureDir->GetValue().Strip(wxString::both).utf8_string();
      std::error_code ec;
      const fs::path root = pictures.empty() ? fs::path() : PictureRoot(PathFromUtf8(pictures));
      folder = !root.empty() && fs::is_directory(root, ec) ? U8(PathToUtf8(root)) : m_lastPictureFolder;
    }
    wxFileDialog picker(this, U8(msg::PICTURE_PICKER), folder, file.GetFullName(), U8(msg::PICTURE_WILDCARD),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (picker.ShowModal() != wxID_OK) return;
    chosen = picker.GetPath();
    m_lastPictureFolder = wxFileName(chosen).GetPath();
  }
  // Only a different path replaces the text, so a path typed by hand keeps its form.
  if (chosen != current) edit->SetValue(chosen);
  // A long path shows its end: the file or folder's own name.
  edit->SetInsertionPointEnd();
  edit->SetFocus();
}

void CRV2KDlg::CreateControls() {
  // Controls are made in the order of the keyboard's Tab: reading order, each path box followed
  // by its "…", each group's button after its boxes. Labels and group boxes take no focus. The
  // group boxes come first so that, where stacking follows creation, they lie under the controls
  // they frame.
  auto* export_box = new wxStaticBox(this, wxID_ANY, U8(msg::EXPORT_GROUP));
  auto* import_box = new wxStaticBox(this, wxID_ANY, U8(msg::IMPORT_GROUP));
  auto* queue_box = new wxStaticBox(this, wxID_ANY, U8(msg::QUEUE_GROUP));
  auto label = [this](const std::string& text) { return new wxStaticText(this, wxID_ANY, U8(text)); };
  const int gap = ConvertDialogToPixels(wxSize(4, 0)).x;
  int button_width = ConvertDialogToPixels(wxSize(50, 0)).x;
  const wxSizerFlags centred = wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL);

  // 导出：the two folders and "导出资源".
  auto* game_label = label(msg::GAME_DIR_LABEL);
  wxSizer* game_row = AddBrowseEdit(IDC_GAME_DIR, IDC_BROWSE_GAME_DIR, Browse::folder, m_gameDir);
  // Where file names ignore case, the game folder may be shown in capitals as typed.
  if (GameFolderInCapitals()) m_gameDir->ForceUpper();
  auto* picture_label = label(msg::PICTURE_DIR_LABEL);
  wxSizer* picture_row = AddBrowseEdit(IDC_PICTURE_DIR, IDC_BROWSE_PICTURE_DIR, Browse::folder, m_pictureDir);
  m_export = new wxButton(this, IDC_EXPORT, U8(msg::EXPORT_BUTTON));
  m_export->SetToolTip(U8(msg::EXPORT_TIP));

  // 导入：the two numbers, the picture, "导入资源" and "加入队列".
  auto* dir_label = label(msg::IdLabel(msg::DIR_ID_NAME));
  m_dirId = new wxTextCtrl(this, IDC_DIR_ID, wxString(), wxDefaultPosition,
                           wxSize(ConvertDialogToPixels(wxSize(30, 0)).x, -1), wxTE_PROCESS_ENTER);
  auto* file_label = label(msg::IdLabel(msg::FILE_ID_NAME));
  m_fileId = new wxTextCtrl(this, IDC_FILE_ID, wxString(), wxDefaultPosition,
                            wxSize(ConvertDialogToPixels(wxSize(30, 0)).x, -1), wxTE_PROCESS_ENTER);
  for (wxTextCtrl* box : {m_dirId, m_fileId}) {
    box->SetToolTip(U8(msg::ID_BOX_TIP));
    box->Bind(wxEVT_CHAR, &KeepDigitsOnly);
  }
  auto* dds_label = label(msg::PICTURE_LABEL);
  wxSizer* dds_row = AddBrowseEdit(IDC_DDS_FILE, IDC_BROWSE_DDS_FILE, Browse::picture, m_ddsFile);
  const wxString picture_kinds = U8(msg::PICTURE_KINDS);
  m_ddsFile->SetHint(picture_kinds);
  m_ddsFile->SetToolTip(picture_kinds);
  m_import = new wxButton(this, IDC_IMPORT, U8(msg::IMPORT_BUTTON));
  m_import->SetToolTip(U8(msg::IMPORT_TIP));
  m_queueAdd = new wxButton(this, IDC_QUEUE_ADD, U8(msg::QUEUE_ADD));
  m_queueAdd->SetToolTip(U8(msg::QUEUE_ADD_TIP));

  // 导入队列：the list, "移除" and "清空".
  m_queueList = new wxListBox(this, IDC_QUEUE_LIST, wxDefaultPosition, ConvertDialogToPixels(wxSize(110, 30)),
                              0, nullptr, wxLB_SINGLE | wxLB_NEEDED_SB);
  m_importEdited = new wxButton(this, IDC_IMPORT_EDITED, U8(msg::IMPORT_EDITED));
  m_importEdited->SetToolTip(U8(msg::IMPORT_EDITED_TIP));
  m_queueRemove = new wxButton(this, IDC_QUEUE_REMOVE, U8(msg::QUEUE_REMOVE));
  m_queueClear = new wxButton(this, IDC_QUEUE_CLEAR, U8(msg::QUEUE_CLEAR));
  // The mod: applied from files, saved as one, undone.
  m_modApply = new wxButton(this, IDC_MOD_APPLY, U8(msg::MOD_APPLY_BUTTON));
  m_modApply->SetToolTip(U8(msg::MOD_APPLY_TIP));
  m_modSave = new wxButton(this, IDC_MOD_SAVE, U8(msg::MOD_SAVE_BUTTON));
  m_modSave->SetToolTip(U8(msg::MOD_SAVE_TIP));
  m_restoreAll = new wxButton(this, IDC_RESTORE_ALL, U8(msg::RESTORE_ALL_BUTTON));
  m_restoreAll->SetToolTip(U8(msg::RESTORE_ALL_TIP));

  // The bottom row: [关于] progress bar, status text, 取消, 退出.
  // Without a system menu to extend, the About item is a button of its own.
  wxButton* about = AboutInSystemMenu() ? nullptr : new wxButton(this, IDC_ABOUT, U8(msg::ABOUT_BUTTON));
  m_progress = new wxGauge(this, IDC_PROGRESS, 1000, wxDefaultPosition, ConvertDialogToPixels(wxSize(80, 8)),
                           wxGA_HORIZONTAL | wxGA_SMOOTH);
  m_progress->Hide();
  // The status line is never cut: it has the window's width, and a longer text takes more lines.
  m_status = new wxStaticText(this, IDC_STATUS, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxALIGN_LEFT | wxST_NO_AUTORESIZE);
  m_status->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(90, 0)).x, m_status->GetCharHeight()));
  SetStatus(U8(msg::WAITING));
  m_status->Hide();
  m_cancel = new wxButton(this, IDC_CANCEL_JOB, U8(msg::CANCEL_JOB));
  m_cancel->SetToolTip(U8(msg::CANCEL_JOB_TIP));
  m_cancel->Hide();
  m_browserToggle = new wxToggleButton(this, IDC_BROWSER_TOGGLE, U8(msg::BROWSER_BUTTON));
  m_browserToggle->SetToolTip(U8(msg::BROWSER_BUTTON_TIP));
  auto* quit = new wxButton(this, IDC_QUIT, U8(msg::QUIT_LABEL));

  // Every label column and every button column as wide as its widest, so that the boxes and the
  // "…" buttons of both groups line up.
  int label_width = 0;
  for (wxStaticText* w : {game_label, picture_label, dir_label, dds_label})
    label_width = std::max(label_width, w->GetBestSize().x);
  for (wxStaticText* w : {game_label, picture_label, dir_label, dds_label}) {
    w->SetMinSize(wxSize(label_width, -1));
  }
  for (wxButton* b : {m_export, m_import, m_queueAdd})
    button_width = std::max(button_width, b->GetBestSize().x);
  for (wxButton* b : {m_export, m_import, m_queueAdd}) b->SetMinSize(wxSize(button_width, -1));

  auto grid = [gap] {
    auto* g = new wxFlexGridSizer(3, gap, gap);
    g->AddGrowableCol(1);
    return g;
  };
  auto* export_grid = grid();
  export_grid->Add(game_label, centred);
  export_grid->Add(game_row, wxSizerFlags(1).Expand());
  export_grid->Add(m_export, centred);
  export_grid->Add(picture_label, centred);
  export_grid->Add(picture_row, wxSizerFlags(1).Expand());
  export_grid->AddSpacer(0);
  auto* export_sizer = new wxStaticBoxSizer(export_box, wxVERTICAL);
  export_sizer->Add(export_grid, wxSizerFlags().Expand().Border(wxALL, gap));

  auto* ids_row = new wxBoxSizer(wxHORIZONTAL);
  ids_row->Add(m_dirId, centred);
  ids_row->AddSpacer(gap);
  ids_row->Add(file_label, centred);
  ids_row->AddSpacer(gap);
  ids_row->Add(m_fileId, centred);
  auto* import_grid = grid();
  import_grid->Add(dir_label, centred);
  import_grid->Add(ids_row, wxSizerFlags(1).Expand());
  import_grid->Add(m_import, centred);
  import_grid->Add(dds_label, centred);
  import_grid->Add(dds_row, wxSizerFlags(1).Expand());
  import_grid->Add(m_queueAdd, centred);
  auto* import_sizer = new wxStaticBoxSizer(import_box, wxVERTICAL);
  import_sizer->Add(import_grid, wxSizerFlags().Expand().Border(wxALL, gap));

  auto* queue_buttons = new wxBoxSizer(wxHORIZONTAL);
  queue_buttons->Add(m_importEdited);
  queue_buttons->AddStretchSpacer();
  queue_buttons->Add(m_queueRemove);
  queue_buttons->AddSpacer(gap);
  queue_buttons->Add(m_queueClear);
  auto* mod_buttons = new wxBoxSizer(wxHORIZONTAL);
  mod_buttons->Add(m_modApply);
  mod_buttons->AddSpacer(gap);
  mod_buttons->Add(m_modSave);
  mod_buttons->AddStretchSpacer();
  mod_buttons->Add(m_restoreAll);
  auto* queue_sizer = new wxStaticBoxSizer(queue_box, wxVERTICAL);
  queue_sizer->Add(m_queueList, wxSizerFlags(1).Expand().Border(wxALL, gap));
  queue_sizer->Add(queue_buttons, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, gap));
  queue_sizer->Add(mod_buttons, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, gap));

  // The two groups and the queue under them, one column: the path boxes take the width a larger
  // window gives the column, the queue its height.
  m_groups = new wxBoxSizer(wxVERTICAL);
  m_groups->Add(export_sizer, wxSizerFlags().Expand());
  m_groups->AddSpacer(gap);
  m_groups->Add(import_sizer, wxSizerFlags().Expand());
  m_groups->AddSpacer(gap);
  m_groups->Add(queue_sizer, wxSizerFlags(1).Expand());

  // Under everything: the status line across the window, then the buttons with the bar between
  // them.
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  if (about) {
    bottom->Add(about, centred);
    bottom->AddSpacer(gap);
  }
  bottom->Add(m_browserToggle, centred);
  bottom->AddSpacer(2 * gap);
  bottom->Add(m_progress, wxSizerFlags(1).Align(wxALIGN_CENTER_VERTICAL));
  bottom->AddSpacer(2 * gap);
  bottom->Add(m_cancel, centred);
  bottom->AddSpacer(gap);
  bottom->Add(quit, centred);

  // The texture browser beside them: it takes the width a larger window gives while it shows.
  TextureBrowser::Hooks hooks;
  hooks.selected = [this](std::uint32_t block, std::uint32_t entry) { SetIds(block, entry); };
  hooks.replace = [this](const Replacement& replacement) { QueueReplacement(replacement); };
  hooks.export_selected = [this](const std::vector<TextureRow>& textures) { ExportTextures(textures); };
  hooks.message = [this](const wxString& text) { Message(text); };
  hooks.picture_dir = [this] { return m_pictureDir->GetValue(); };
  hooks.open = [this](const wxString& path) { OpenFolder(path); };
  hooks.restore = [this](const std::vector<EntryKey>& keys) { RestoreReplacements(keys); };
  hooks.restore_all = [this] { RestoreAll(); };
  hooks.window_drop = [this](const std::vector<std::string>& files) { DropOnWindow(files); };
  hooks.mod_read = [this] {
    if (m_restoreAll) UpdateQueueButtons();
  };
  m_browser = new TextureBrowser(this, std::move(hooks));
  m_main = new wxBoxSizer(wxHORIZONTAL);
  m_main->Add(m_groups, wxSizerFlags(1).Expand());
  m_main->Add(m_browser, wxSizerFlags(1).Expand().Border(wxLEFT, 3 * gap));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(m_main, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxTOP, 2 * gap));
  top->Add(m_status, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 2 * gap));
  top->Add(bottom, wxSizerFlags().Expand().Border(wxALL, 2 * gap));
  // The sizer keeps the places of what a job hides and shows (the job buttons, the bar, the status
  // and 取消), so that nothing moves when it does.
  for (wxWindow* w : std::initializer_list<wxWindow*>{m_progress, m_status, m_cancel, m_export, m_import}) {
    if (wxSizerItem* item = top->GetItem(w, true))
      item->SetFlag(item->GetFlag() | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
  }
  // The smallest window shows every control. The browser joins them once the settings say whether
  // it shows, and the window gets its place and size then.
  m_browser->Hide();
  SetSizerAndFit(top);
  SetMinSize(GetSize());
  UpdateQueueButtons();
  // A new width breaks the status into other lines, and shortens the queue's rows otherwise.
  m_status->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    if (event.GetSize().x != m_statusWidth) CallAfter([this] { FitStatus(); });
  });
  m_queueList->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    CallAfter([this] { RefreshQueueRows(); });
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    ShareWidth();
    event.Skip();  // and the window lays itself out
  });
  m_gameDir->SetDropTarget(new PathDropTarget(*m_gameDir, true));
  m_pictureDir->SetDropTarget(new PathDropTarget(*m_pictureDir, true));
  m_ddsFile->SetDropTarget(new PathDropTarget(*m_ddsFile, false));
  // Elsewhere on the window: mod files, or a folder of pictures.
  SetDropTarget(new WindowDropTarget(*this));
}

// ---------------------------------------------------------------------------------------------

void CRV2KDlg::SetJobButtonsEnabled(bool enable) {
  m_export->Enable(enable);
  m_import->Enable(enable);
  m_jobButtonsEnabled = enable;
  m_browser->EnableJobs(enable);
  UpdateQueueButtons();
}

void CRV2KDlg::UpdateQueueButtons() {
  // The running job has its own copy of the queue; the one shown stays as it was until the job
  // is over, so that a successful import clears exactly what it imported.
  m_queueAdd->Enable(m_jobButtonsEnabled);
  m_queueRemove->Enable(m_jobButtonsEnabled && m_queueList->GetSelection() != wxNOT_FOUND);
  m_queueClear->Enable(m_jobButtonsEnabled && !m_queue.empty());
  const bool modded = m_browser && m_browser->ReplacedCount() > 0;
  m_restoreAll->Enable(m_jobButtonsEnabled && modded);
  m_modSave->Enable(m_jobButtonsEnabled && modded);
  m_modApply->Enable(m_jobButtonsEnabled);
  m_importEdited->Enable(m_jobButtonsEnabled);
  // A button that has just been disabled would keep the focus where the keyboard cannot leave.
  wxWindow* focus = FindFocus();
  if (focus && !focus->IsEnabled() &&
      (focus == m_queueRemove || focus == m_queueClear || focus == m_restoreAll || focus == m_modSave)) {
    if (m_queueAdd->IsEnabled()) m_queueAdd->SetFocus();
  }
}

wxString CRV2KDlg::QueueRowText(const Replacement& replacement) const {
  const wxString head = QueueRowHead(replacement);
  const wxString path = U8(replacement.picture);
  wxClientDC dc(m_queueList);
  dc.SetFont(m_queueList->GetFont());
  // Room for the cell padding and a scroll bar.
  const int room = m_queueList->GetClientSize().x - dc.GetTextExtent(head).x -
                   m_queueList->ConvertDialogToPixels(wxSize(16, 0)).x;
  if (dc.GetTextExtent(path).x <= room) return head + path;
  // The picture's own name stays whole where it fits; its folder gives way in the middle.
  const wxFileName file(path);
  const wxString name = wxFileName::GetPathSeparator() + file.GetFullName();
  const int name_width = dc.GetTextExtent(name).x;
  if (name_width < room) {
    return head + wxControl::Ellipsize(file.GetPath(), dc, wxELLIPSIZE_MIDDLE, room - name_width) + name;
  }
  return head + wxControl::Ellipsize(path, dc, wxELLIPSIZE_START, std::max(room, 1));
}

bool CRV2KDlg::ReplacementFromBoxes(Replacement& replacement, wxString& error) const {
  if (!ReadQueueId(*m_dirId, msg::DIR_ID_NAME, replacement.key.block, error) ||
      !ReadQueueId(*m_fileId, msg::FILE_ID_NAME, replacement.key.entry, error)) {
    return false;
  }
  if (replacement.key.block >= INFO_TABLE_ROWS) {
    error = U8(msg::DirIdOutOfRange(replacement.key.block));
    return false;
  }
  replacement.picture = PicturePathText(m_ddsFile->GetValue());
  if (replacement.picture.empty()) {
    error = U8(msg::QUEUE_NO_PICTURE);
    return false;
  }
  std::error_code ec;
  if (!fs::is_regular_file(PathFromUtf8(replacement.picture), ec)) {
    error = U8(msg::QUEUE_PICTURE_MISSING) + "\n" + U8(replacement.picture);
    return false;
  }
  return true;
}

void CRV2KDlg::SelectQueueRow(int row) {
  if (row >= 0 && row < static_cast<int>(m_queue.size())) {
    m_queueList->SetSelection(row);
    // The row may be shortened: the whole of it shows as the list's tooltip.
    const Replacement& r = m_queue[static_cast<std::size_t>(row)];
    m_queueList->SetToolTip(QueueRowHead(r) + U8(r.picture));
  } else {
    m_queueList->SetSelection(wxNOT_FOUND);
    m_queueList->UnsetToolTip();
  }
  UpdateQueueButtons();
}

bool CRV2KDlg::StartJob(Job job) {
  if (m_worker.joinable()) return false;
  std::map<int, std::string> inputs;
  for (wxTextCtrl* edit : {m_gameDir, m_pictureDir, m_ddsFile, m_dirId, m_fileId}) {
    inputs[edit->GetId()] = edit->GetValue().utf8_string();
  }
  // With replacements queued, the import takes them instead of the boxes.
  const bool queued = job == Job::import_job && !m_queue.empty();
  std::vector<Replacement> queue = queued ? m_queue : std::vector<Replacement>();
  // "导出所选" exports the chosen textures; "导出资源" the whole archive.
  ExportOptions export_options;
  if (job == Job::export_job) export_options.only = std::move(m_exportOnly);
  m_exportOnly.clear();
  // An import builds on the mod the rebuilt archive holds; where that cannot be done, the job asks
  // whether to start again from the game's archive. A restore undoes what it was given.
  ImportOptions import_options;
  if (job == Job::restore_job) import_options = std::move(m_restore);
  m_restore = ImportOptions();
  import_options.offer_fresh = true;
  // The job hides the buttons itself, but only once its thread runs: until then a second click
  // must not start a second job.
  // The mod jobs: what to write, or which files to apply and how; the check's report comes back.
  const bool mod_job = job == Job::mod_save || job == Job::mod_check || job == Job::mod_apply;
  std::string mod_out = std::move(m_modOut);
  std::vector<std::string> mod_files = mod_job ? m_modFiles : std::vector<std::string>();
  auto report = std::make_shared<ModReport>();
  auto choices = std::make_shared<std::vector<ModConflictChoice>>();
  SetJobButtonsEnabled(false);
  m_link = std::make_shared<JobLink>();
  JobView& view = *this;
  auto bridge = std::make_shared<DialogBridge>(*this, view, m_link, std::move(inputs));
  try {
    m_worker = std::thread([bridge, job, queue = std::move(queue), export_options = std::move(export_options),
                            import_options = std::move(import_options), mod_out = std::move(mod_out),
                            mod_info = m_modInfo, mod_files = std::move(mod_files),
                            mod_options = m_modOptions, report, choices] {
      JobResult result;
      try {
        if (job == Job::export_job) {
          result = ExportWorker(*bridge, export_options);
        } else if (job == Job::mod_save) {
          result = SaveModFile(*bridge, mod_out, mod_info);
        } else if (job == Job::mod_check) {
          result = CheckModFiles(*bridge, mod_files, mod_options, *report);
          if (result.outcome == JobOutcome::ok || result.outcome == JobOutcome::skipped_entries)
            *choices = MakeConflictChoices(*report);
        } else if (job == Job::mod_apply) {
          result = ApplyModFiles(*bridge, mod_files, mod_options, *report);
        } else if (job == Job::restore_job) {
          result = ImportReplacements(*bridge, {}, import_options);
        } else if (!queue.empty()) {
          result = ImportReplacements(*bridge, queue, import_options);
        } else {
          result = ImportWorker(*bridge, import_options);
        }
      } catch (const std::exception& e) {
        bridge->Warn(e.what());
        result.outcome = JobOutcome::failed;
      }
      bridge->Finish(result);
    });
  } catch (const std::system_error& e) {
    m_link.reset();
    SetJobButtonsEnabled(true);
    wxLogError("cannot start the job's thread: %s", e.what());
    return false;
  }
  m_jobButton = job == Job::export_job ? m_export
                : job == Job::mod_save ? m_modSave
                : mod_job              ? m_modApply
                                       : m_import;
  m_job = job;
  m_modReport = report;
  m_modChoices = choices;
  m_queuedImport = queued;
  // A new job starts from an empty bar and no status: what the last one said is over.
  m_jobProgress = false;
  m_progressLower = 0;
  m_progress->SetRange(1000);
  m_progress->SetValue(0);
  SetStatus(wxString());
  m_status->UnsetToolTip();
  m_status->Hide();
  m_archiveRefused = false;
  m_cancel->Enable();
  m_cancel->Show();
  SaveSettings();
  return true;
}

void CRV2KDlg::StopJob() {
  if (m_link) m_link->Disconnect();
  if (m_worker.joinable()) {
    // Both jobs stop at their next safe point once asked; the wait is short.
    wxBusyCursor busy;
    m_worker.join();
  }
  m_link.reset();
  m_queuedImport = false;
  // The job's last calls were dropped: put the buttons back as after a job.
  if (m_export) ShowIdleButtons();
}

void CRV2KDlg::ShowIdleButtons() {
  m_export->Show();
  m_import->Show();
  m_cancel->Hide();
  SetJobButtonsEnabled(true);
}

void CRV2KDlg::CancelJob() {
  if (!m_link) return;
  m_link->RequestStop();
  m_cancel->Disable();
  SetStatus(U8(msg::CANCELLING));
  m_status->Show();
}

bool CRV2KDlg::MayClose() {
  if (!JobRunning()) return true;
  if (!AskWhileJobRuns(U8(msg::QUIT_WHILE_JOB_RUNS))) return false;
  StopJob();
  return true;
}

bool CRV2KDlg::AskWhileJobRuns(const wxString& text) {
  if (m_questionHook) return m_questionHook(text);
  // A box of the toolkit's own making, which the end of the job can close: the system's message
  // boxes cannot be closed from outside on every toolkit.
  wxGenericMessageDialog box(this, text, APP_NAME, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING | wxCENTRE);
  box.SetYesNoLabels(U8(msg::YES_BUTTON), U8(msg::NO_BUTTON));
  m_jobQuestion = &box;
  const int answer = box.ShowModal();
  m_jobQuestion = nullptr;
  // A job that ended meanwhile closed the box as 否: the window stays, with what the job said.
  return answer == wxID_YES;
}

void CRV2KDlg::LoadSettings() {
  wxString file = U8(m_options.settings_file);
  if (file.empty()) {
    wxFileName name;
    name.AssignDir(SettingsFolder());
    name.AppendDir("rv2k");
    name.SetFullName("rv2k.ini");
    file = name.GetFullPath();
  }
  m_settings = std::make_unique<wxFileConfig>(wxString(), wxString(), file, wxString(),
                                              wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
  // A path is kept as it is: a '$' in a folder's name is no variable.
  m_settings->SetExpandEnvVars(false);
  m_settingsFile = file;
  m_gameDir->ChangeValue(m_settings->Read("GameFolder", wxString()));
  m_pictureDir->ChangeValue(m_settings->Read("PictureFolder", wxString()));
  // As if typed: a picture of the exported tree fills in its ids again.
  m_ddsFile->SetValue(m_settings->Read("Picture", wxString()));
  m_lastPictureFolder = m_settings->Read("LastPictureFolder", wxString());
  // The mod as last saved: its folder, and what was said about it.
  m_lastModFolder = m_settings->Read("Mod/Folder", wxString());
  m_modInfo.name = m_settings->Read("Mod/Name", wxString()).utf8_string();
  m_modInfo.author = m_settings->Read("Mod/Author", wxString()).utf8_string();
  m_modInfo.description = m_settings->Read("Mod/Description", wxString()).utf8_string();
  for (wxTextCtrl* box : {m_gameDir, m_pictureDir, m_ddsFile}) box->SetInsertionPointEnd();
  LoadQueue();
  // The browser as it was left.
  TextureBrowser::View view = m_browser->CurrentView();
  m_settings->Read("BrowserView/Grid", &view.grid, view.grid);
  m_settings->Read("BrowserView/ThumbnailSize", &view.side, view.side);
  int column = static_cast<int>(view.sort_column);
  m_settings->Read("BrowserView/SortColumn", &column, column);
  if (column >= 0 && column < static_cast<int>(BrowserColumn::count))
    view.sort_column = static_cast<BrowserColumn>(column);
  m_settings->Read("BrowserView/SortAscending", &view.sort_ascending, view.sort_ascending);
  std::vector<int> widths;
  wxStringTokenizer words(m_settings->Read("BrowserView/ColumnWidths", wxString()), ",");
  while (words.HasMoreTokens()) {
    long width = 0;
    if (!words.GetNextToken().ToLong(&width)) break;
    widths.push_back(static_cast<int>(width));
  }
  if (widths.size() == view.column_widths.size()) view.column_widths = widths;
  view.preview_height = static_cast<int>(m_settings->ReadLong("BrowserView/PreviewHeight", 0));
  m_browser->SetView(view);
}

void CRV2KDlg::LoadQueue() {
  // The queue of the last run, as it was: each row's ids and picture.
  const long count = m_settings->ReadLong("Queue/Count", 0);
  m_queue.clear();
  for (long i = 1; i <= count && i <= 100000; ++i) {
    const wxString at = wxString::Format("Queue/%ld/", i);
    const long dir_id = m_settings->ReadLong(at + "Dir", -1);
    const long file_id = m_settings->ReadLong(at + "File", -1);
    const wxString picture = m_settings->Read(at + "Picture", wxString());
    if (dir_id < 0 || dir_id >= static_cast<long>(INFO_TABLE_ROWS) || file_id < 0 || picture.empty())
      continue;
    m_queue.push_back(
        {static_cast<std::uint32_t>(dir_id), static_cast<std::uint32_t>(file_id), picture.utf8_string()});
  }
  RefreshQueueRows();
  SelectQueueRow(wxNOT_FOUND);
  m_browser->SetQueue(m_queue);
}

void CRV2KDlg::SaveQueue() {
  if (!m_settings) return;
  m_settings->DeleteGroup("Queue");
  m_settings->Write("Queue/Count", static_cast<long>(m_queue.size()));
  for (std::size_t i = 0; i < m_queue.size(); ++i) {
    const wxString at = wxString::Format("Queue/%zu/", i + 1);
    m_settings->Write(at + "Dir", static_cast<long>(m_queue[i].key.block));
    m_settings->Write(at + "File", static_cast<long>(m_queue[i].key.entry));
    m_settings->Write(at + "Picture", U8(m_queue[i].picture));
  }
  wxFileName::Mkdir(wxFileName(m_settingsFile).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  m_settings->Flush();
}

void CRV2KDlg::RefreshQueueRows() {
  if (m_queueList->GetCount() != m_queue.size()) {
    m_queueList->Clear();
    for (const Replacement& r : m_queue) m_queueList->Append(QueueRowText(r));
    return;
  }
  for (std::size_t i = 0; i < m_queue.size(); ++i) {
    const wxString row = QueueRowText(m_queue[i]);
    if (m_queueList->GetString(static_cast<unsigned>(i)) != row)
      m_queueList->SetString(static_cast<unsigned>(i), row);
  }
}

void CRV2KDlg::PlaceWindow() {
  const wxRect remembered(static_cast<int>(m_settings->ReadLong("Window/X", 0)),
                          static_cast<int>(m_settings->ReadLong("Window/Y", 0)),
                          static_cast<int>(m_settings->ReadLong("Window/Width", 0)),
                          static_cast<int>(m_settings->ReadLong("Window/Height", 0)));
  const int display = remembered.width > 0 && remembered.height > 0
                          ? wxDisplay::GetFromPoint(remembered.GetPosition() + remembered.GetSize() / 2)
                          : wxNOT_FOUND;
  const wxSize smallest = GetMinSize();
  const wxRect work = display == wxNOT_FOUND ? wxDisplay(this).GetClientArea()
                                             : wxDisplay(static_cast<unsigned>(display)).GetClientArea();
  if (remembered.width <= 0 || remembered.height <= 0) {
    m_placeRect = FirstWindowRect(work, smallest, m_browser->IsShown());
  } else {
    // As it was left, within its screen; a place on a screen that is not there any more (one
    // since unplugged) gives way to the middle of this one.
    wxRect rect(remembered.GetPosition(),
                wxSize(std::clamp(remembered.width, smallest.x, std::max(smallest.x, work.width)),
                       std::clamp(remembered.height, smallest.y, std::max(smallest.y, work.height))));
    if (display == wxNOT_FOUND) rect = rect.CentreIn(work);
    rect.x = std::clamp(rect.x, work.x, std::max(work.x, work.GetRight() + 1 - rect.width));
    rect.y = std::clamp(rect.y, work.y, std::max(work.y, work.GetBottom() + 1 - rect.height));
    m_placeRect = rect;
  }
  ApplyPlace();
  if (m_settings->ReadBool("Window/Maximized", false)) Maximize();
  m_ownPlacings = m_placings;
  m_placed = true;
}

void CRV2KDlg::ApplyPlace() {
  // The toolkit moves a window only to a place other than the one it gave it last, and a window
  // manager may have put it elsewhere since.
  if (GetPosition() == m_placeRect.GetPosition()) Move(m_placeRect.GetPosition() + wxPoint(1, 0));
  SetSize(m_placeRect);
  // The sash between the browser's list and its preview, placed again for this size: placed
  // before, it would have moved with the window by the sash's gravity.
  Layout();
  if (const long preview = m_settings->ReadLong("BrowserView/PreviewHeight", 0); preview > 0)
    m_browser->SetPreviewHeight(static_cast<int>(preview));
}

void CRV2KDlg::KeepPlace() {
  // Only while nothing but this has placed the window since it was placed first.
  if (!IsShown() || IsMaximized() || m_placings != m_ownPlacings || GetRect() == m_placeRect) return;
  ApplyPlace();
  m_ownPlacings = m_placings;
}

void CRV2KDlg::SaveSettings() {
  if (!m_settings || !m_gameDir) return;
  m_settings->Write("GameFolder", m_gameDir->GetValue());
  m_settings->Write("PictureFolder", m_pictureDir->GetValue());
  m_settings->Write("Picture", m_ddsFile->GetValue());
  m_settings->Write("LastPictureFolder", m_lastPictureFolder);
  m_settings->Write("Mod/Folder", m_lastModFolder);
  m_settings->Write("Mod/Name", U8(m_modInfo.name));
  m_settings->Write("Mod/Author", U8(m_modInfo.author));
  m_settings->Write("Mod/Description", U8(m_modInfo.description));
  m_settings->Write("Browser", m_browser->IsShown());
  if (m_placed && !IsIconized()) {
    // A maximised window keeps the size it had before, to come back to.
    m_settings->Write("Window/Maximized", IsMaximized());
    if (!IsMaximized()) {
      const wxRect rect = GetRect();
      m_settings->Write("Window/X", static_cast<long>(rect.x));
      m_settings->Write("Window/Y", static_cast<long>(rect.y));
      m_settings->Write("Window/Width", static_cast<long>(rect.width));
      m_settings->Write("Window/Height", static_cast<long>(rect.height));
    }
  }
  const TextureBrowser::View view = m_browser->CurrentView();
  m_settings->Write("BrowserView/Grid", view.grid);
  m_settings->Write("BrowserView/ThumbnailSize", static_cast<long>(view.side));
  m_settings->Write("BrowserView/SortColumn", static_cast<long>(view.sort_column));
  m_settings->Write("BrowserView/SortAscending", view.sort_ascending);
  wxString widths;
  for (const int width : view.column_widths)
    widths += (widths.empty() ? "" : ",") + wxString::Format("%d", width);
  m_settings->Write("BrowserView/ColumnWidths", widths);
  if (view.preview_height > 0)
    m_settings->Write("BrowserView/PreviewHeight", static_cast<long>(view.preview_height));
  SaveQueue();
}

void CRV2KDlg::Message(const wxString& text) {
  if (m_messageHook) {
    m_messageHook(text);
    return;
  }
  wxMessageDialog box(this, text, APP_NAME, wxOK | wxCENTRE);
  box.SetOKLabel(U8(msg::OK_BUTTON));
  box.ShowModal();
}

bool CRV2KDlg::Ask(const wxString& text) {
  if (m_questionHook) return m_questionHook(text);
  // 否 is the default: Enter or Escape leaves things as they are.
  wxMessageDialog box(this, text, APP_NAME, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING | wxCENTRE);
  box.SetYesNoLabels(U8(msg::YES_BUTTON), U8(msg::NO_BUTTON));
  return box.ShowModal() == wxID_YES;
}

void CRV2KDlg::OpenFolder(const wxString& path) {
  if (m_openFolderHook) {
    m_openFolderHook(path);
    return;
  }
  const bool folder = wxDirExists(path);
  if (!folder && !wxFileExists(path)) {
    // Gone since it was written: a folder is named as one when it has no file name's extension.
    const bool picture = !wxFileName(path).GetExt().empty();
    Message(U8(picture ? msg::PictureGone(path.utf8_string()) : msg::FolderGone(path.utf8_string())));
    return;
  }
  if (!wxLaunchDefaultApplication(path)) {
    Message(
        U8(folder ? msg::CannotOpenFolder(path.utf8_string()) : msg::CannotOpenPicture(path.utf8_string())));
  }
}

void CRV2KDlg::SetStatus(const wxString& text) {
  m_statusText = text;
  m_statusWidth = -1;
  FitStatus();
}

void CRV2KDlg::FitStatus() {
  const int width = m_status->GetSize().x;
  if (width == m_statusWidth && m_status->GetLabelText() == m_statusText) return;
  m_statusWidth = width;
  // Before the window is laid out the control has no width of its own yet: one line till then.
  const wxString lines =
      width >= m_status->GetMinSize().x ? WrapToWidth(m_statusText, *m_status, width) : m_statusText;
  if (m_status->GetLabelText() != lines) m_status->SetLabelText(lines);
  wxClientDC dc(m_status);
  dc.SetFont(m_status->GetFont());
  int text_width = 0;
  int text_height = 0;
  dc.GetMultiLineTextExtent(lines.empty() ? wxString("Wg") : lines, &text_width, &text_height);
  const int height = std::max(text_height, m_status->GetCharHeight());
  if (m_status->GetMinSize().y != height) {
    m_status->SetMinSize(wxSize(m_status->GetMinSize().x, height));
    Layout();
  }
}

void CRV2KDlg::ShowImportSummary(const JobResult& result, const std::vector<std::string>& warnings) {
  wxString text = U8(result.summary);
  if (!warnings.empty()) {
    if (!text.empty()) text += "\n\n";
    text += WarningText(warnings);
  }
  if (text.empty()) return;
  if (m_summaryHook) {
    m_summaryHook(text);
    return;
  }
  wxMessageDialog box(this, text, APP_NAME, wxOK | wxICON_INFORMATION | wxCENTRE);
  box.SetOKLabel(U8(msg::OK_BUTTON));
  box.ShowModal();
}

bool CRV2KDlg::GameFolderUsable() {
  const std::string why = GameFolderProblem(m_gameDir->GetValue().utf8_string());
  if (why.empty()) return true;
  Message(U8(why));
  m_gameDir->SetFocus();
  m_gameDir->SetInsertionPointEnd();
  return false;
}

bool CRV2KDlg::PictureFolderUsable() {
  const std::string why = PictureFolderProblem(m_pictureDir->GetValue().utf8_string());
  if (why.empty()) return true;
  Message(U8(why));
  m_pictureDir->SetFocus();
  m_pictureDir->SetInsertionPointEnd();
  return false;
}

void CRV2KDlg::ShowTextureOfIds() {
  std::uint32_t dir_id = 0;
  std::uint32_t file_id = 0;
  if (ParseIdText(m_dirId->GetValue().utf8_string(), dir_id) != IdTextStatus::ok ||
      ParseIdText(m_fileId->GetValue().utf8_string(), file_id) != IdTextStatus::ok) {
    return;
  }
  m_browser->SelectTexture(dir_id, file_id);
}

void CRV2KDlg::ShowExportSummary(const JobResult& result, const std::vector<std::string>& warnings) {
  wxString text = U8(result.summary);
  if (!warnings.empty()) {
    if (!text.empty()) text += "\n\n";
    text += WarningText(warnings);
  }
  const wxString folder = U8(result.output);
  const bool can_open = !folder.empty() && wxDirExists(folder);
  if (text.empty() && !can_open) return;
  bool open = false;
  if (m_summaryHook) {
    open = m_summaryHook(text);
  } else if (can_open) {
    wxMessageDialog box(this, text, APP_NAME, wxYES_NO | wxYES_DEFAULT | wxCENTRE);
    box.SetYesNoLabels(U8(msg::OPEN_PICTURE_FOLDER), U8(msg::OK_BUTTON));
    open = box.ShowModal() == wxID_YES;
  } else {
    Message(text);
  }
  if (open && can_open) OpenFolder(folder);
}

void CRV2KDlg::ShowAbout() {
  CAboutDlg about(this);
  about.ShowModal();
}

void CRV2KDlg::OnBnClickedExport(wxCommandEvent&) {
  if (JobRunning()) return;
  if (!GameFolderUsable() || !PictureFolderUsable()) return;
  // A picture tree from an earlier export may hold pictures the user has edited in place.
  const std::string pictures = m_pictureDir->GetValue().utf8_string();
  if (!pictures.empty()) {
    std::error_code ec;
    const fs::path root = PictureRoot(PathFromUtf8(pictures));
    if (fs::is_directory(root, ec) && !fs::is_empty(root, ec)) {
      if (!Ask(U8(msg::ExportOverPictures(PathToUtf8(root))))) {
        m_export->SetFocus();
        return;
      }
    }
  }
  StartJob(Job::export_job);
}

void CRV2KDlg::OnBnClickedImport(wxCommandEvent&) {
  if (JobRunning()) return;
  if (!GameFolderUsable()) return;
  StartJob(Job::import_job);
}

void CRV2KDlg::OnAboutButton(wxCommandEvent&) {
  ShowAbout();
}

void CRV2KDlg::OnQuit(wxCommandEvent&) {
  if (!MayClose()) return;
  EndDialog(wxID_CANCEL);
}

void CRV2KDlg::OnClose(wxCloseEvent& event) {
  if (event.CanVeto() && !MayClose()) {
    event.Veto();
    return;
  }
  StopJob();
  event.Skip();  // the dialog's own handler presses "退出"
}

void CRV2KDlg::OnCancelJob(wxCommandEvent&) {
  CancelJob();
}

void CRV2KDlg::OnShow(wxShowEvent& event) {
  event.Skip();
  if (!event.IsShown() || m_focusPlaced) return;
  m_focusPlaced = true;
  // Typing starts in the game folder box, not on "退出". Placed once the window is up: before
  // that, some toolkits pick their own first control. Some toolkits also know the true sizes of
  // their controls only once they are on screen: the smallest window is measured again.
  // A window manager may give the window a size of its own as it maps it (openbox gives the
  // smallest, and may do so after the window has been given its size again): its place is given
  // again now and once more when the window manager is done, unless it has been placed since.
  m_placeTimer.StartOnce(500);
  CallAfter([this] {
    const wxSize smallest = SmallestSize();
    if (smallest.x > GetMinSize().x || smallest.y > GetMinSize().y) {
      const bool own = m_placings == m_ownPlacings;
      SetMinSize(wxSize(std::max(smallest.x, GetMinSize().x), std::max(smallest.y, GetMinSize().y)));
      if (own) {
        m_ownPlacings = m_placings;
        m_placeRect.SetSize(wxSize(std::max(m_placeRect.width, GetMinSize().x),
                                   std::max(m_placeRect.height, GetMinSize().y)));
      } else {
        SetSize(wxSize(std::max(GetSize().x, GetMinSize().x), std::max(GetSize().y, GetMinSize().y)));
      }
    }
    KeepPlace();
    m_gameDir->SetFocus();
  });
}

void CRV2KDlg::DoSetSize(int x, int y, int width, int height, int flags) {
  ++m_placings;
  wxDialog::DoSetSize(x, y, width, height, flags);
}

void CRV2KDlg::OnTextEnter(wxCommandEvent&) {
  // Swallowed: the dialog has no OK button, and Enter in a box must not end it.
}

void CRV2KDlg::OnPictureChanged(wxCommandEvent& event) {
  event.Skip();
  // A picture from the exported tree names its own link block and entry; any other path leaves
  // the number boxes as they are.
  std::uint32_t dir_id = 0;
  std::uint32_t file_id = 0;
  if (!IdsFromPicturePath(PathFromUtf8(PicturePathText(m_ddsFile->GetValue())), dir_id, file_id)) return;
  SetIds(dir_id, file_id);
  ShowTextureOfIds();
}

void CRV2KDlg::OnQueueAdd(wxCommandEvent&) {
  if (!m_jobButtonsEnabled) return;
  Replacement replacement;
  wxString error;
  if (!ReplacementFromBoxes(replacement, error)) {
    Message(error);
    return;
  }
  QueueReplacement(replacement);
}

void CRV2KDlg::QueueReplacement(const Replacement& replacement) {
  // An entry queued again takes the new picture in its row: one rebuilt record per entry.
  auto same_entry = [&](const Replacement& r) {
    return r.key.block == replacement.key.block && r.key.entry == replacement.key.entry;
  };
  const auto it = std::find_if(m_queue.begin(), m_queue.end(), same_entry);
  const int row = static_cast<int>(it - m_queue.begin());
  if (it != m_queue.end()) {
    *it = replacement;
    m_queueList->SetString(static_cast<unsigned>(row), QueueRowText(replacement));
  } else {
    m_queue.push_back(replacement);
    m_queueList->Append(QueueRowText(replacement));
  }
  SelectQueueRow(row);
  m_browser->SetQueue(m_queue);
  SaveQueue();
}

void CRV2KDlg::OnQueueRemove(wxCommandEvent&) {
  const int row = m_queueList->GetSelection();
  if (!m_jobButtonsEnabled || row == wxNOT_FOUND || row >= static_cast<int>(m_queue.size())) return;
  m_queue.erase(m_queue.begin() + row);
  m_queueList->Delete(static_cast<unsigned>(row));
  m_browser->SetQueue(m_queue);
  SaveQueue();
  // The next row (or the last) is selected, so that "移除" can be pressed again.
  SelectQueueRow(std::min(row, static_cast<int>(m_queue.size()) - 1));
}

void CRV2KDlg::OnQueueClear(wxCommandEvent&) {
  if (!m_jobButtonsEnabled) return;
  m_queue.clear();
  m_queueList->Clear();
  SelectQueueRow(wxNOT_FOUND);
  m_browser->SetQueue(m_queue);
  SaveQueue();
}

void CRV2KDlg::OnQueueSelect(wxCommandEvent&) {
  const int row = m_queueList->GetSelection();
  SelectQueueRow(row);
  if (row == wxNOT_FOUND || row >= static_cast<int>(m_queue.size())) return;
  // The row goes back into the boxes, to be looked at, changed and queued again.
  const Replacement& r = m_queue[static_cast<std::size_t>(row)];
  SetIds(r.key.block, r.key.entry);
  m_ddsFile->ChangeValue(U8(r.picture));
  m_ddsFile->SetInsertionPointEnd();
  ShowTextureOfIds();
}

void CRV2KDlg::SetIds(std::uint32_t dir_id, std::uint32_t file_id) {
  m_dirId->ChangeValue(wxString::Format("%u", static_cast<unsigned>(dir_id)));
  m_fileId->ChangeValue(wxString::Format("%u", static_cast<unsigned>(file_id)));
  m_idText[IDC_DIR_ID] = m_dirId->GetValue();
  m_idText[IDC_FILE_ID] = m_fileId->GetValue();
}

wxSize CRV2KDlg::SmallestSize() {
  m_groups->SetMinSize(wxSize(0, 0));
  const wxSize smallest = GetSizer()->ComputeFittingWindowSize(this);
  ShareWidth();
  return smallest;
}

void CRV2KDlg::ShareWidth() {
  // Beside the browser the column of boxes has its own smallest width and two fifths of what the
  // window gives beyond the smallest widths of both (a sizer's proportions would hold for the
  // smallest widths too, and make the smallest window far wider).
  m_groups->SetMinSize(wxSize(0, 0));
  if (!m_browser->IsShown()) return;
  const wxSizerItem* browser = m_main->GetItem(m_browser);
  const wxSizerItem* main = GetSizer() ? GetSizer()->GetItem(m_main) : nullptr;
  if (!browser || !main) return;
  const int border = main->GetBorder();  // the window's margins
  const int beside = m_browser->GetEffectiveMinSize().x + browser->GetBorder();
  const int natural = m_groups->CalcMin().x;
  const int extra = GetClientSize().x - 2 * border - natural - beside;
  if (extra > 0) m_groups->SetMinSize(wxSize(natural + extra * 2 / 5, 0));
}

void CRV2KDlg::ShowBrowser(bool show) {
  m_browserToggle->SetValue(show);
  if (show == m_browser->IsShown()) return;
  const int browser_width = m_browser->IsShown() ? m_browser->GetSize().x + 3 * FromDIP(6) : 0;
  m_browser->Show(show);
  // While the browser shows it takes three fifths of the width a larger window gives, the boxes
  // and the queue the rest; else they take all of it.
  if (wxSizerItem* item = m_main->GetItem(m_groups)) item->SetProportion(show ? 0 : 1);
  SetMinSize(wxDefaultSize);
  const wxSize smallest = SmallestSize();
  SetMinSize(smallest);
  wxSize size = GetSize();
  if (show) {
    // Room for the list and a preview, as far as the screen allows.
    const wxRect screen = wxDisplay(this).GetClientArea();
    size.x = std::min(size.x + FromDIP(700), screen.width);
    size.y = std::min(std::max(size.y, FromDIP(720)), screen.height);
  } else {
    size.x -= browser_width;
  }
  SetSize(wxSize(std::max(size.x, smallest.x), std::max(size.y, smallest.y)));
  Layout();
  // A window grown past the screen's edge comes back onto it.
  const wxRect screen = wxDisplay(this).GetClientArea();
  const wxRect frame = GetRect();
  if (!screen.Contains(frame)) {
    Move(std::clamp(frame.x, screen.x, std::max(screen.x, screen.GetRight() - frame.width)),
         std::clamp(frame.y, screen.y, std::max(screen.y, screen.GetBottom() - frame.height)));
  }
}

bool CRV2KDlg::RestoreReplacements(const std::vector<EntryKey>& keys) {
  if (JobRunning() || keys.empty() || !GameFolderUsable()) return false;
  m_restore = ImportOptions();
  m_restore.remove = keys;
  return StartJob(Job::restore_job);
}

bool CRV2KDlg::QueueEditedPictures(const wxString& folder) {
  if (JobRunning()) return false;
  // The picture folder's records say what the export wrote; a folder from elsewhere has none,
  // and every picture of it counts.
  if (folder.empty() && !PictureFolderUsable()) return false;
  EditedPictures found;
  std::string error;
  {
    wxBusyCursor busy;
    const wxString dir = m_pictureDir->GetValue().Strip(wxString::both);
    if (!FindEditedPictures(PathFromUtf8(dir.utf8_string()), PathFromUtf8(folder.utf8_string()), found,
                            error)) {
      Message(U8(error));
      return false;
    }
  }
  if (!folder.empty() && found.looked_at == 0) {
    Message(U8(msg::NoPicturesInFolder(folder.utf8_string())));
    return false;
  }
  std::vector<Replacement> chosen = found.replacements;
  for (const EditedPictures::Choice& c : found.choices) {
    wxArrayString options;
    for (const std::string& p : c.pictures) options.Add(U8(p));
    const wxString text = U8(msg::WhichEditedPicture(c.key.block, c.key.entry, c.pictures));
    int pick = -1;
    if (m_choiceHook) {
      pick = m_choiceHook(text, options);
    } else {
      wxArrayString names;
      for (const std::string& p : c.pictures) names.Add(U8(PathToUtf8(PathFromUtf8(p).filename())));
      wxSingleChoiceDialog box(this, text, APP_NAME, names);
      if (box.ShowModal() == wxID_OK) pick = box.GetSelection();
    }
    if (pick >= 0 && static_cast<std::size_t>(pick) < c.pictures.size())
      chosen.push_back({c.key, c.pictures[static_cast<std::size_t>(pick)]});
  }
  if (chosen.empty()) {
    if (found.choices.empty()) Message(U8(msg::NoEditedPictures(found.looked_at)));
    return false;
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const Replacement& a, const Replacement& b) { return a.key < b.key; });
  for (const Replacement& r : chosen) QueueReplacement(r);
  SetStatus(U8(msg::EditedQueued(chosen.size())));
  m_status->Show();
  return true;
}

bool CRV2KDlg::SaveMod(const std::string& out, const SaveModOptions& options) {
  if (JobRunning() || !GameFolderUsable()) return false;
  m_modOut = out;
  m_modInfo = options;
  return StartJob(Job::mod_save);
}

bool CRV2KDlg::ApplyMods(const std::vector<std::string>& files) {
  if (JobRunning() || files.empty() || !GameFolderUsable()) return false;
  m_modFiles = files;
  // The check only reports; the apply is told what the user chose.
  m_modOptions = ModApplyOptions();
  return StartJob(Job::mod_check);
}

bool CRV2KDlg::DropOnWindow(const std::vector<std::string>& files) {
  if (JobRunning()) {
    Message(U8(msg::DROP_WHILE_JOB_RUNS));
    return false;
  }
  switch (ForTheWindow(files)) {
    case WindowDrop::mod_files:
      return ApplyMods(files);
    case WindowDrop::folder:
      return QueueEditedPictures(U8(files.front()));
    case WindowDrop::other:
    case WindowDrop::none:
      break;
  }
  Message(U8(msg::WINDOW_DROP_HINT));
  return false;
}

void CRV2KDlg::OnSaveMod() {
  if (JobRunning() || !GameFolderUsable()) return;
  const std::size_t count = m_browser->ReplacedCount();
  if (count == 0) {
    Message(U8(msg::MOD_NOTHING_SAVED));
    return;
  }
  ModSaveDialog box(this, count, m_modInfo);
  if (box.ShowModal() != wxID_OK) return;
  m_modInfo = box.Options();
  // The file is named after the mod where it has a name, without what a file name cannot hold.
  wxString name = U8(m_modInfo.name.empty() ? std::string("mod") : m_modInfo.name);
  for (wxUniChar bad : wxString("\\/:*?\"<>|")) name.Replace(wxString(bad), "_");
  wxFileDialog picker(this, U8(msg::MOD_SAVE_PICKER), m_lastModFolder, name + ".rv2kmod",
                      U8(msg::MOD_FILE_WILDCARD), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (picker.ShowModal() != wxID_OK) return;
  wxFileName file(picker.GetPath());
  if (!file.HasExt()) file.SetExt("rv2kmod");
  m_lastModFolder = file.GetPath();
  SaveMod(file.GetFullPath().utf8_string(), m_modInfo);
}

void CRV2KDlg::OnApplyMod() {
  if (JobRunning() || !GameFolderUsable()) return;
  wxFileDialog picker(this, U8(msg::MOD_APPLY_PICKER), m_lastModFolder, wxString(),
                      U8(msg::MOD_FILE_WILDCARD), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
  if (picker.ShowModal() != wxID_OK) return;
  wxArrayString paths;
  picker.GetPaths(paths);
  // Chosen together, the files have no order of their own: by name, the later winning.
  paths.Sort();
  std::vector<std::string> files;
  for (const wxString& p : paths) files.push_back(p.utf8_string());
  if (!files.empty()) m_lastModFolder = wxFileName(paths[0]).GetPath();
  ApplyMods(files);
}

void CRV2KDlg::ShowModReport(const JobResult& result, const std::vector<std::string>& warnings) {
  const std::shared_ptr<ModReport> report = m_modReport;
  const std::shared_ptr<std::vector<ModConflictChoice>> choices = m_modChoices;
  if (result.outcome != JobOutcome::ok && result.outcome != JobOutcome::skipped_entries) {
    // The job has said what was wrong; anything it could only warn about is shown here.
    if (result.outcome == JobOutcome::failed && !warnings.empty()) Message(WarningText(warnings));
    return;
  }
  ModApplyOptions options;
  options.force = false;
  for (const ModConflictChoice& c : *choices) options.winners[c.target] = c.options[c.chosen].file;
  bool apply = false;
  if (m_modReportHook) {
    apply = m_modReportHook(*report, *choices, options);
  } else {
    ModReportDialog box(this, *report, *choices);
    apply = box.ShowModal() == wxID_OK;
    options = box.Options();
  }
  if (!apply) {
    SetStatus(U8(msg::MOD_CHECK_DONE));
    m_status->Show();
    return;
  }
  m_modOptions = std::move(options);
  // The check's thread is over; the apply gets one of its own once this box is gone.
  CallAfter([this] {
    if (!StartJob(Job::mod_apply)) Message(U8(msg::MOD_APPLY_FAILED));
  });
}

bool CRV2KDlg::RestoreAll() {
  if (JobRunning() || !GameFolderUsable()) return false;
  if (!Ask(U8(msg::RestoreAllQuestion(m_browser->ReplacedCount())))) return false;
  m_restore = ImportOptions();
  m_restore.fresh = true;
  return StartJob(Job::restore_job);
}

void CRV2KDlg::ExportTextures(const std::vector<TextureRow>& textures) {
  if (JobRunning() || textures.empty()) return;
  if (!GameFolderUsable() || !PictureFolderUsable()) return;
  // Pictures of the same names may be there already, edited by the user.
  const std::string pictures = m_pictureDir->GetValue().Strip(wxString::both).utf8_string();
  if (!pictures.empty()) {
    const fs::path root = PictureRoot(PathFromUtf8(pictures));
    std::size_t there = 0;
    for (const TextureRow& t : textures) {
      std::error_code ec;
      if (fs::exists(PictureFile(PictureFolder(root, t.block), t.entry), ec)) ++there;
    }
    if (there > 0 && !Ask(U8(msg::ExportChosenOverPictures(there, PathToUtf8(root))))) {
      return;
    }
  }
  m_exportOnly.clear();
  for (const TextureRow& t : textures) m_exportOnly.push_back(EntryKey{t.block, t.entry});
  StartJob(Job::export_job);
}

void CRV2KDlg::OnIdChanged(wxCommandEvent& event) {
  // Typed keys are filtered by the box's validator; a pasted text is looked at here, and one with
  // anything but digits is refused at once.
  auto* box = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
  if (!box) return;
  const wxString text = box->GetValue();
  const bool digits = std::all_of(text.begin(), text.end(), [](wxUniChar c) { return c >= '0' && c <= '9'; });
  if (digits) {
    m_idText[box->GetId()] = text;
    ShowTextureOfIds();
    return;
  }
  const long at = box->GetInsertionPoint();
  box->ChangeValue(m_idText[box->GetId()]);
  box->SetInsertionPoint(std::min(at, box->GetLastPosition()));
  wxBell();
}

// ---------------------------------------------------------------------------------------------
// The dialog operations, on the GUI thread.

void CRV2KDlg::JobSetText(int id, const std::string& text) {
  if (id == IDC_STATUS) {
    SetStatus(U8(text));
    return;
  }
  wxWindow* control = FindWindow(id);
  if (!control) return;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
    edit->ChangeValue(U8(text));
  } else if (auto* label = dynamic_cast<wxControl*>(control)) {
    label->SetLabelText(U8(text));  // no '&' mnemonics in job texts
  } else {
    control->SetLabel(U8(text));
  }
}

void CRV2KDlg::JobShow(int id, bool show) {
  if (wxWindow* control = FindWindow(id)) control->Show(show);
}

void CRV2KDlg::JobSetRange(int lower, int upper) {
  if (m_jobProgress) return;  // the bar follows the whole job
  m_progressLower = lower;
  // A range of 0 (a block without entries) draws as an empty bar, like a range of 1.
  m_progress->SetRange(std::max(upper - lower, 1));
  m_progress->SetValue(0);
}

void CRV2KDlg::JobSetPos(int pos) {
  if (m_jobProgress) return;
  m_progress->SetValue(std::clamp(pos - m_progressLower, 0, m_progress->GetRange()));
}

void CRV2KDlg::JobProgress(int permille) {
  if (!m_jobProgress) {
    m_jobProgress = true;
    m_progressLower = 0;
    m_progress->SetRange(1000);
  }
  m_progress->SetValue(permille);
}

void CRV2KDlg::JobMessage(const std::string& text) {
  // The export's bare refusal of an archive it cannot read: its reason comes as a note at the end
  // of the job, and both are shown together then.
  if (text == msg::ARCHIVE_ERROR && m_jobButton == m_export) {
    m_archiveRefused = true;
    return;
  }
  Message(U8(text));
}

bool CRV2KDlg::JobQuestion(const std::string& text) {
  return Ask(U8(text));
}

void CRV2KDlg::JobFinished(const JobResult& result, const std::vector<std::string>& warnings) {
  // A question about closing while the job ran has no object any more.
  if (m_jobQuestion) m_jobQuestion->EndModal(wxID_NO);
  if (m_worker.joinable()) m_worker.join();  // the thread has only its return left
  m_link.reset();
  // The queue is done with once it is in the rebuilt archive; after a failure it stays, to be
  // put right and imported again.
  // The queued pictures are in the rebuilt archive also where earlier replacements were left out
  // (skipped: the game changed their textures).
  const bool imported = result.outcome == JobOutcome::ok || result.outcome == JobOutcome::skipped_entries;
  if (m_queuedImport && imported) {
    m_queue.clear();
    m_queueList->Clear();
    SelectQueueRow(wxNOT_FOUND);
    m_browser->SetQueue(m_queue);
    SaveQueue();
  }
  m_queuedImport = false;
  const bool exported = m_job == Job::export_job;
  ShowIdleButtons();
  // An import, a restore or an apply may have changed the mod, whatever its end: the browser shows
  // what the rebuilt archive holds now.
  if (m_job == Job::import_job || m_job == Job::restore_job || m_job == Job::mod_apply)
    m_browser->ReloadMod();
  // The status says how the job ended; the summary, where there is one, says it in full when the
  // mouse rests on it.
  if (!result.summary.empty()) m_status->SetToolTip(U8(result.summary));
  m_status->Show(!m_statusText.empty());
  // The clicked button had the focus and was hidden by the job: give it back, so that the
  // keyboard (Tab, Esc) works again without a click.
  wxWindow* focus = FindFocus();
  if (m_jobButton && (!focus || wxGetTopLevelParent(focus) != this)) m_jobButton->SetFocus();
  m_jobButton = nullptr;
  if (m_job == Job::mod_check) {
    ShowModReport(result, warnings);
  } else if (exported && m_archiveRefused) {
    m_archiveRefused = false;
    Message(U8(msg::ArchiveUnusable(WarningText(warnings).utf8_string())));
  } else if (exported && result.outcome != JobOutcome::failed) {
    ShowExportSummary(result, warnings);
  } else if (!exported && imported) {
    ShowImportSummary(result, warnings);
  } else if (!warnings.empty()) {
    Message(WarningText(warnings));
  }
}

}  // namespace rv2k
