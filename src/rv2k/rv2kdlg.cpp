#include "rv2k/rv2kdlg.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/fontenum.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#ifdef __WXMSW__
#include <wx/iconbndl.h>
#include <wx/msw/wrapwin.h>
#endif

#include "archive/archive_layout.h"
#include "jobs/export_job.h"
#include "jobs/import_job.h"
#include "jobs/messages.h"
#include "jobs/paths.h"

namespace rv2k {

namespace {

// The sources are UTF-8; wxString's own conversion from char* follows the C locale.
wxString U8(const char* text) {
  return wxString::FromUTF8(text);
}
wxString U8(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}

// The browse button of a path box: clicked with the mouse only, so that Tab goes from box to
// box as in a box with a built-in browse button.
class BrowseButton : public wxButton {
 public:
  using wxButton::wxButton;
  bool AcceptsFocusFromKeyboard() const override { return false; }
};

// On Windows the program's icon resource (IDR_MAINFRAME, 128), as the file manager shows it;
// elsewhere, or where the resource is missing (a test program), the same picture drawn here.
wxIcon MakeAppIcon() {
#ifdef __WXMSW__
  wxIcon resource(wxString("#128"), wxBITMAP_TYPE_ICO_RESOURCE, 32, 32);
  if (resource.IsOk()) return resource;
#endif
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
    text += U8("\n……另有 ") + wxString::Format("%zu", warnings.size() - MAX_LINES) + U8(" 条提示");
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

// The start of a queue row, before the picture's path: "目录 N 文件 M ← ".
wxString QueueRowHead(const Replacement& replacement) {
  return U8("目录 ") + wxString::Format("%u", static_cast<unsigned>(replacement.dir_id)) + U8(" 文件 ") +
         wxString::Format("%u", static_cast<unsigned>(replacement.file_id)) + U8(" ← ");
}

}  // namespace

wxFont DialogFont() {
  for (const char* face : {"微软雅黑", "Microsoft YaHei"}) {
    const wxString name = U8(face);
    if (wxFontEnumerator::IsValidFacename(name)) return wxFont(wxFontInfo(9).FaceName(name));
  }
  return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// ---------------------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, U8("关于 RV2K"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  auto du = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto dus = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };

  wxIcon icon;
  if (auto* main = dynamic_cast<CRV2KDlg*>(parent)) icon = main->AppIcon();
  if (icon.IsOk()) new wxStaticBitmap(this, wxID_ANY, icon, du(14, 14), wxSize(32, 32));
  new wxStaticText(this, wxID_ANY, U8("RV2K，1.0 版"), du(42, 14), dus(121, 8), wxST_NO_AUTORESIZE);
  new wxStaticText(this, wxID_ANY, U8("为游戏模组作者导出和导入贴图的小工具"), du(42, 26), dus(121, 8),
                   wxST_NO_AUTORESIZE);
  auto* ok = new wxButton(this, IDC_ABOUT_OK, U8("确定"), du(113, 41), dus(50, 14));
  ok->SetDefault();
  SetAffirmativeId(IDC_ABOUT_OK);
  SetEscapeId(IDC_ABOUT_OK);
  SetClientSize(dus(170, 62));
  ok->SetFocus();
  CentreOnParent();
}

// ---------------------------------------------------------------------------------------------

CRV2KDlg::CRV2KDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, U8("TAMRIN头像编辑器"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxDIALOG_NO_PARENT),
      m_hIcon(MakeAppIcon()) {
  // Set before the controls exist: they inherit it, and dialog units are measured in it.
  SetFont(DialogFont());
#ifdef __WXMSW__
  // The big and the small icon, each drawn for its size where the resource has it.
  wxIconBundle icons;
  for (const wxSystemMetric metric : {wxSYS_SMALLICON_X, wxSYS_ICON_X}) {
    const int size = wxSystemSettings::GetMetric(metric, this);
    const wxIcon icon(wxString("#128"), wxBITMAP_TYPE_ICO_RESOURCE, size, size);
    if (icon.IsOk()) icons.AddIcon(icon);
  }
  if (!icons.IsEmpty()) {
    SetIcons(icons);
  } else {
    SetIcon(m_hIcon);
  }
#else
  SetIcon(m_hIcon);
#endif
  CreateControls();
  SetEscapeId(IDC_QUIT);

  Bind(wxEVT_BUTTON, &CRV2KDlg::OnBnClickedExport, this, IDC_EXPORT);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnBnClickedImport, this, IDC_IMPORT);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQuit, this, IDC_QUIT);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnAboutButton, this, IDC_ABOUT);
  Bind(wxEVT_CLOSE_WINDOW, &CRV2KDlg::OnClose, this);
  Bind(wxEVT_TEXT_ENTER, &CRV2KDlg::OnTextEnter, this);
  Bind(wxEVT_TEXT, &CRV2KDlg::OnPictureChanged, this, IDC_DDS_FILE);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQueueAdd, this, IDC_QUEUE_ADD);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQueueRemove, this, IDC_QUEUE_REMOVE);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQueueClear, this, IDC_QUEUE_CLEAR);
  Bind(wxEVT_LISTBOX, &CRV2KDlg::OnQueueSelect, this, IDC_QUEUE_LIST);
  Bind(wxEVT_SHOW, &CRV2KDlg::OnShow, this);
  // The import queue makes a column of its own to the right of the two groups.
  SetClientSize(ConvertDialogToPixels(wxSize(492, 135)));
  Centre();

#ifdef __WXMSW__
  if (HMENU menu = ::GetSystemMenu(static_cast<HWND>(GetHWND()), FALSE)) {
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, U8("关于 RV2K(&A)...").wc_str());
  }
#endif
}

CRV2KDlg::~CRV2KDlg() {
  StopJob();
}

wxRect CRV2KDlg::Du(int x, int y, int w, int h) {
  return wxRect(ConvertDialogToPixels(wxPoint(x, y)), ConvertDialogToPixels(wxSize(w, h)));
}

wxTextCtrl* CRV2KDlg::AddBrowseEdit(int id, const wxRect& place, bool folder) {
  const int button_width = ConvertDialogToPixels(wxSize(16, 0)).x;
  auto* edit = new wxTextCtrl(this, id, wxString(), place.GetPosition(),
                              wxSize(place.width - button_width, place.height), wxTE_PROCESS_ENTER);
  auto* browse =
      new BrowseButton(this, wxID_ANY, "...", wxPoint(place.GetRight() + 1 - button_width, place.y),
                       wxSize(button_width, place.height), wxBU_EXACTFIT);
  browse->Bind(wxEVT_BUTTON, [this, edit, folder](wxCommandEvent&) {
    const wxString current = edit->GetValue();
    if (folder) {
      wxDirDialog picker(this, U8("请选择文件夹"), current, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
      // Only a different folder replaces the text, so a path typed by hand keeps its form.
      if (picker.ShowModal() == wxID_OK && picker.GetPath() != current) edit->SetValue(picker.GetPath());
    } else {
      const wxFileName file(current);
      wxFileDialog picker(this, U8("请选择文件"), file.GetPath(), file.GetFullName(),
                          wxFileSelectorDefaultWildcardStr, wxFD_OPEN);
      if (picker.ShowModal() == wxID_OK && picker.GetPath() != current) edit->SetValue(picker.GetPath());
    }
  });
  return edit;
}

void CRV2KDlg::CreateControls() {
  // The group boxes come first so that, where stacking follows creation, they lie under the
  // controls they frame. They take no focus, so the tab order of the rest is their creation order.
  const wxRect export_group = Du(11, 6, 297, 43);
  new wxStaticBox(this, wxID_ANY, U8("导出："), export_group.GetPosition(), export_group.GetSize());
  const wxRect import_group = Du(11, 57, 297, 55);
  new wxStaticBox(this, wxID_ANY, U8("导入："), import_group.GetPosition(), import_group.GetSize());
  const wxRect queue_group = Du(316, 6, 165, 122);
  new wxStaticBox(this, wxID_ANY, U8("导入队列："), queue_group.GetPosition(), queue_group.GetSize());

  auto label = [this](const char* text, const wxRect& r) {
    new wxStaticText(this, wxID_ANY, U8(text), r.GetPosition(), r.GetSize(),
                     wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  };

  const wxRect quit_place = Du(267, 114, 39, 14);
  new wxButton(this, IDC_QUIT, U8("退出"), quit_place.GetPosition(), quit_place.GetSize());
  label("选择游戏文件路径：", Du(19, 18, 63, 8));
  m_gameDir = AddBrowseEdit(IDC_GAME_DIR, Du(84, 16, 157, 14), true);
#ifdef __WXMSW__
  // Windows file names ignore case, so the game folder may be shown in capitals as typed.
  m_gameDir->ForceUpper();
#endif
  const wxRect export_place = Du(253, 15, 50, 14);
  m_export =
      new wxButton(this, IDC_EXPORT, U8("导出资源"), export_place.GetPosition(), export_place.GetSize());
  label("选择导出图片路径：", Du(19, 36, 63, 8));
  m_pictureDir = AddBrowseEdit(IDC_PICTURE_DIR, Du(84, 35, 157, 14), true);

  // The bottom row: [About] progress bar, status text, "退出". The status text is wide enough
  // for the longest status; where the About item is a button, the progress bar makes room for it.
#ifdef __WXMSW__
  const wxRect progress_place = Du(14, 117, 146, 8);
#else
  const wxRect progress_place = Du(57, 117, 103, 8);
#endif
  m_progress = new wxGauge(this, IDC_PROGRESS, 100, progress_place.GetPosition(), progress_place.GetSize(),
                           wxGA_HORIZONTAL | wxGA_SMOOTH);
  m_progress->Hide();
  const wxRect status_place = Du(164, 117, 100, 9);
  m_status = new wxStaticText(this, IDC_STATUS, U8(msg::WAITING), status_place.GetPosition(),
                              status_place.GetSize(), wxALIGN_LEFT | wxST_NO_AUTORESIZE);
  m_status->Hide();

  const wxRect import_place = Du(253, 67, 50, 14);
  m_import =
      new wxButton(this, IDC_IMPORT, U8("导入资源"), import_place.GetPosition(), import_place.GetSize());
  m_ddsFile = AddBrowseEdit(IDC_DDS_FILE, Du(84, 88, 159, 14), false);
  label("解压后目录的ID：", Du(21, 70, 56, 8));
  label("解压后文件的ID：", Du(133, 70, 56, 8));
  label("你自己的dds文件：", Du(20, 91, 62, 8));
  // The import takes a PNG picture as well; the label keeps its old text, the box says so.
  const wxString picture_kinds = U8("DDS 或 PNG 图片");
  m_ddsFile->SetHint(picture_kinds);
  m_ddsFile->SetToolTip(picture_kinds);

  const wxRect dir_place = Du(84, 68, 40, 12);
  m_dirId = new wxTextCtrl(this, IDC_DIR_ID, wxString(), dir_place.GetPosition(), dir_place.GetSize(),
                           wxTE_PROCESS_ENTER, wxTextValidator(wxFILTER_DIGITS));
  const wxRect file_place = Du(193, 68, 40, 12);
  m_fileId = new wxTextCtrl(this, IDC_FILE_ID, wxString(), file_place.GetPosition(), file_place.GetSize(),
                            wxTE_PROCESS_ENTER, wxTextValidator(wxFILTER_DIGITS));

#ifndef __WXMSW__
  // No system menu to extend here: the About item is a button of its own.
  const wxRect about_place = Du(14, 114, 39, 14);
  new wxButton(this, IDC_ABOUT, U8("关于(&A)"), about_place.GetPosition(), about_place.GetSize());
#endif

  // The queue's controls come after all the others, in the tab order too.
  const wxRect add_place = Du(253, 88, 50, 14);
  m_queueAdd =
      new wxButton(this, IDC_QUEUE_ADD, U8("加入队列"), add_place.GetPosition(), add_place.GetSize());
  m_queueAdd->SetToolTip(
      U8("把上面的目录的ID、文件的ID和图片加入导入队列；队列不空时，“导入资源”把队列中的图片一次导入"));
  const wxRect list_place = Du(322, 18, 153, 86);
  m_queueList = new wxListBox(this, IDC_QUEUE_LIST, list_place.GetPosition(), list_place.GetSize(), 0,
                              nullptr, wxLB_SINGLE | wxLB_NEEDED_SB);
  const wxRect remove_place = Du(393, 108, 39, 14);
  m_queueRemove =
      new wxButton(this, IDC_QUEUE_REMOVE, U8("移除"), remove_place.GetPosition(), remove_place.GetSize());
  const wxRect clear_place = Du(436, 108, 39, 14);
  m_queueClear =
      new wxButton(this, IDC_QUEUE_CLEAR, U8("清空"), clear_place.GetPosition(), clear_place.GetSize());
  UpdateQueueButtons();
}

// ---------------------------------------------------------------------------------------------

void CRV2KDlg::SetJobButtonsEnabled(bool enable) {
  m_export->Enable(enable);
  m_import->Enable(enable);
  m_jobButtonsEnabled = enable;
  UpdateQueueButtons();
}

void CRV2KDlg::UpdateQueueButtons() {
  // The running job has its own copy of the queue; the one shown stays as it was until the job
  // is over, so that a successful import clears exactly what it imported.
  m_queueAdd->Enable(m_jobButtonsEnabled);
  m_queueRemove->Enable(m_jobButtonsEnabled && m_queueList->GetSelection() != wxNOT_FOUND);
  m_queueClear->Enable(m_jobButtonsEnabled && !m_queue.empty());
  // A button that has just been disabled would keep the focus where the keyboard cannot leave.
  wxWindow* focus = FindFocus();
  if (focus && !focus->IsEnabled() && (focus == m_queueRemove || focus == m_queueClear)) {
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
  return head + wxControl::Ellipsize(path, dc, wxELLIPSIZE_MIDDLE, std::max(room, 1));
}

bool CRV2KDlg::ReplacementFromBoxes(Replacement& replacement, wxString& error) const {
  if (!ReadQueueId(*m_dirId, msg::DIR_ID_NAME, replacement.dir_id, error) ||
      !ReadQueueId(*m_fileId, msg::FILE_ID_NAME, replacement.file_id, error)) {
    return false;
  }
  if (replacement.dir_id >= INFO_TABLE_ROWS) {
    error = U8("解压后目录的ID只能是 0 到 ") + wxString::Format("%u", INFO_TABLE_ROWS - 1) + U8("：“") +
            m_dirId->GetValue() + U8("”");
    return false;
  }
  replacement.picture = PicturePathText(m_ddsFile->GetValue());
  if (replacement.picture.empty()) {
    error = U8(QUEUE_NO_PICTURE);
    return false;
  }
  std::error_code ec;
  if (!fs::is_regular_file(PathFromUtf8(replacement.picture), ec)) {
    error = U8(QUEUE_PICTURE_MISSING) + "\n" + U8(replacement.picture);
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
  // The job hides the buttons itself, but only once its thread runs: until then a second click
  // must not start a second job.
  SetJobButtonsEnabled(false);
  m_link = std::make_shared<JobLink>();
  JobView& view = *this;
  auto bridge = std::make_shared<DialogBridge>(*this, view, m_link, std::move(inputs));
  try {
    m_worker = std::thread([bridge, job, queue = std::move(queue)] {
      JobResult result;
      try {
        if (job == Job::export_job) {
          result = ExportWorker(*bridge);
        } else if (!queue.empty()) {
          result = ImportReplacements(*bridge, queue);
        } else {
          result = ImportWorker(*bridge);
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
  m_jobButton = job == Job::export_job ? m_export : m_import;
  m_queuedImport = queued;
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
  if (m_export) {
    m_export->Show();
    m_import->Show();
    SetJobButtonsEnabled(true);
  }
}

void CRV2KDlg::Message(const wxString& text) {
  if (m_messageHook) {
    m_messageHook(text);
    return;
  }
  wxMessageBox(text, APP_NAME, wxOK | wxCENTRE, this);
}

void CRV2KDlg::ShowAbout() {
  CAboutDlg about(this);
  about.ShowModal();
}

void CRV2KDlg::OnBnClickedExport(wxCommandEvent&) {
  StartJob(Job::export_job);
}

void CRV2KDlg::OnBnClickedImport(wxCommandEvent&) {
  StartJob(Job::import_job);
}

void CRV2KDlg::OnAboutButton(wxCommandEvent&) {
  ShowAbout();
}

void CRV2KDlg::OnQuit(wxCommandEvent&) {
  StopJob();
  EndDialog(wxID_CANCEL);
}

void CRV2KDlg::OnClose(wxCloseEvent& event) {
  StopJob();
  event.Skip();  // the dialog's own handler presses "退出"
}

void CRV2KDlg::OnShow(wxShowEvent& event) {
  event.Skip();
  if (!event.IsShown() || m_focusPlaced) return;
  m_focusPlaced = true;
  // Typing starts in the game folder box, not on "退出". Placed once the window is up: before
  // that, some toolkits pick their own first control.
  CallAfter([this] { m_gameDir->SetFocus(); });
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
  m_dirId->ChangeValue(wxString::Format("%u", static_cast<unsigned>(dir_id)));
  m_fileId->ChangeValue(wxString::Format("%u", static_cast<unsigned>(file_id)));
}

void CRV2KDlg::OnQueueAdd(wxCommandEvent&) {
  if (!m_jobButtonsEnabled) return;
  Replacement replacement;
  wxString error;
  if (!ReplacementFromBoxes(replacement, error)) {
    Message(error);
    return;
  }
  // An entry queued again takes the new picture in its row: one rebuilt record per entry.
  auto same_entry = [&](const Replacement& r) {
    return r.dir_id == replacement.dir_id && r.file_id == replacement.file_id;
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
}

void CRV2KDlg::OnQueueRemove(wxCommandEvent&) {
  const int row = m_queueList->GetSelection();
  if (!m_jobButtonsEnabled || row == wxNOT_FOUND || row >= static_cast<int>(m_queue.size())) return;
  m_queue.erase(m_queue.begin() + row);
  m_queueList->Delete(static_cast<unsigned>(row));
  // The next row (or the last) is selected, so that "移除" can be pressed again.
  SelectQueueRow(std::min(row, static_cast<int>(m_queue.size()) - 1));
}

void CRV2KDlg::OnQueueClear(wxCommandEvent&) {
  if (!m_jobButtonsEnabled) return;
  m_queue.clear();
  m_queueList->Clear();
  SelectQueueRow(wxNOT_FOUND);
}

void CRV2KDlg::OnQueueSelect(wxCommandEvent&) {
  SelectQueueRow(m_queueList->GetSelection());
}

#ifdef __WXMSW__
WXLRESULT CRV2KDlg::MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) {
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == static_cast<WXWPARAM>(IDM_ABOUTBOX)) {
    ShowAbout();
    return 0;
  }
  return wxDialog::MSWWindowProc(message, wParam, lParam);
}
#endif

// ---------------------------------------------------------------------------------------------
// The dialog operations, on the GUI thread.

void CRV2KDlg::JobSetText(int id, const std::string& text) {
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
  m_progressLower = lower;
  // A range of 0 (a block without entries) draws as an empty bar, like a range of 1.
  m_progress->SetRange(std::max(upper - lower, 1));
  m_progress->SetValue(0);
}

void CRV2KDlg::JobSetPos(int pos) {
  m_progress->SetValue(std::clamp(pos - m_progressLower, 0, m_progress->GetRange()));
}

void CRV2KDlg::JobMessage(const std::string& text) {
  Message(U8(text));
}

bool CRV2KDlg::JobQuestion(const std::string& text) {
  if (m_questionHook) return m_questionHook(U8(text));
  // 否 is the default: Enter or Escape leaves the files as they are.
  wxMessageDialog box(this, U8(text), APP_NAME, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING | wxCENTRE);
  box.SetYesNoLabels(U8("是"), U8("否"));
  return box.ShowModal() == wxID_YES;
}

void CRV2KDlg::JobFinished(const JobResult& result, const std::vector<std::string>& warnings) {
  if (m_worker.joinable()) m_worker.join();  // the thread has only its return left
  m_link.reset();
  // The queue is done with once it is in the rebuilt archive; after a failure it stays, to be
  // put right and imported again.
  if (m_queuedImport && result.outcome == JobOutcome::ok) {
    m_queue.clear();
    m_queueList->Clear();
    SelectQueueRow(wxNOT_FOUND);
  }
  m_queuedImport = false;
  m_export->Show();
  m_import->Show();
  SetJobButtonsEnabled(true);
  // The clicked button had the focus and was hidden by the job: give it back, so that the
  // keyboard (Tab, Esc) works again without a click.
  wxWindow* focus = FindFocus();
  if (m_jobButton && (!focus || wxGetTopLevelParent(focus) != this)) m_jobButton->SetFocus();
  m_jobButton = nullptr;
  if (!warnings.empty()) Message(WarningText(warnings));
}

}  // namespace rv2k
