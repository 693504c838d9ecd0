#include "rv2k/rv2kdlg.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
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
#include "rv2k/texture_browser.h"
#include "rv2k/wx_text.h"

namespace rv2k {

namespace {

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

CRV2KDlg::CRV2KDlg(wxWindow* parent, const DialogOptions& options)
    : wxDialog(parent, wxID_ANY, U8("TAMRIN头像编辑器"), wxDefaultPosition, wxDefaultSize,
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
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnCancelJob, this, IDC_CANCEL_JOB);
  Bind(wxEVT_CLOSE_WINDOW, &CRV2KDlg::OnClose, this);
  Bind(wxEVT_TEXT_ENTER, &CRV2KDlg::OnTextEnter, this);
  Bind(wxEVT_TEXT, &CRV2KDlg::OnPictureChanged, this, IDC_DDS_FILE);
  Bind(wxEVT_TEXT, &CRV2KDlg::OnIdChanged, this, IDC_DIR_ID);
  Bind(wxEVT_TEXT, &CRV2KDlg::OnIdChanged, this, IDC_FILE_ID);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQueueAdd, this, IDC_QUEUE_ADD);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQueueRemove, this, IDC_QUEUE_REMOVE);
  Bind(wxEVT_BUTTON, &CRV2KDlg::OnQueueClear, this, IDC_QUEUE_CLEAR);
  Bind(wxEVT_LISTBOX, &CRV2KDlg::OnQueueSelect, this, IDC_QUEUE_LIST);
  Bind(wxEVT_SHOW, &CRV2KDlg::OnShow, this);
  Bind(
      wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { ShowBrowser(m_browserToggle->GetValue()); },
      IDC_BROWSER_TOGGLE);
  // The browser follows the game folder box: a typed path is listed once it names a game folder.
  Bind(
      wxEVT_TEXT,
      [this](wxCommandEvent& event) {
        event.Skip();
        m_browser->SetGameFolder(m_gameDir->GetValue());
      },
      IDC_GAME_DIR);

  LoadSettings();
  // The browser shows unless it was hidden last time, or the screen is too narrow for it.
  const wxRect screen = wxDisplay(this).GetClientArea();
  ShowBrowser(m_settings->ReadBool("Browser", screen.width >= FromDIP(1200)));
  m_browser->SetGameFolder(m_gameDir->GetValue());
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
  SaveSettings();
}

wxSizer* CRV2KDlg::AddBrowseEdit(int id, int button_id, Browse browse, wxTextCtrl*& edit) {
  edit = new wxTextCtrl(this, id, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  // Wide enough for a path of some length at the smallest window; the window grows it.
  edit->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(90, 0)).x, -1));
  auto* button = new wxButton(this, button_id, U8("…"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  button->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(16, 0)).x, -1));
  button->SetToolTip(browse == Browse::folder ? U8("选择文件夹") : U8("选择图片"));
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
    wxDirDialog picker(this, U8("请选择文件夹"), current, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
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
    wxFileDialog picker(this, U8("请选择图片"), folder, file.GetFullName(),
                        U8("图片 (*.dds;*.png)|*.dds;*.DDS;*.png;*.PNG|所有文件|*"),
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
  auto* export_box = new wxStaticBox(this, wxID_ANY, U8("导出："));
  auto* import_box = new wxStaticBox(this, wxID_ANY, U8("导入："));
  auto* queue_box = new wxStaticBox(this, wxID_ANY, U8("导入队列："));
  auto label = [this](const char* text) { return new wxStaticText(this, wxID_ANY, U8(text)); };
  const int gap = ConvertDialogToPixels(wxSize(4, 0)).x;
  int button_width = ConvertDialogToPixels(wxSize(50, 0)).x;
  const wxSizerFlags centred = wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL);

  // 导出：the two folders and "导出资源".
  auto* game_label = label("选择游戏文件路径：");
  wxSizer* game_row = AddBrowseEdit(IDC_GAME_DIR, IDC_BROWSE_GAME_DIR, Browse::folder, m_gameDir);
#ifdef __WXMSW__
  // Windows file names ignore case, so the game folder may be shown in capitals as typed.
  m_gameDir->ForceUpper();
#endif
  auto* picture_label = label("选择导出图片路径：");
  wxSizer* picture_row = AddBrowseEdit(IDC_PICTURE_DIR, IDC_BROWSE_PICTURE_DIR, Browse::folder, m_pictureDir);
  m_export = new wxButton(this, IDC_EXPORT, U8("导出资源(&E)"));
  m_export->SetToolTip(U8("把游戏存档里的全部贴图导出为 DDS 图片（和 PNG 预览）到图片文件夹"));

  // 导入：the two numbers, the picture, "导入资源" and "加入队列".
  auto* dir_label = label("解压后目录的ID：");
  m_dirId = new wxTextCtrl(this, IDC_DIR_ID, wxString(), wxDefaultPosition,
                           wxSize(ConvertDialogToPixels(wxSize(30, 0)).x, -1), wxTE_PROCESS_ENTER,
                           wxTextValidator(wxFILTER_DIGITS));
  auto* file_label = label("解压后文件的ID：");
  m_fileId = new wxTextCtrl(this, IDC_FILE_ID, wxString(), wxDefaultPosition,
                            wxSize(ConvertDialogToPixels(wxSize(30, 0)).x, -1), wxTE_PROCESS_ENTER,
                            wxTextValidator(wxFILTER_DIGITS));
  for (wxTextCtrl* box : {m_dirId, m_fileId}) box->SetToolTip(U8("只能填数字"));
  auto* dds_label = label("你自己的dds文件：");
  wxSizer* dds_row = AddBrowseEdit(IDC_DDS_FILE, IDC_BROWSE_DDS_FILE, Browse::picture, m_ddsFile);
  // The import takes a PNG picture as well; the label keeps its old text, the box says so.
  const wxString picture_kinds = U8("DDS 或 PNG 图片");
  m_ddsFile->SetHint(picture_kinds);
  m_ddsFile->SetToolTip(picture_kinds);
  m_import = new wxButton(this, IDC_IMPORT, U8("导入资源(&I)"));
  m_import->SetToolTip(U8("把图片放进重建的存档 res_grp_velmar.bin（游戏存档本身不改动）"));
  m_queueAdd = new wxButton(this, IDC_QUEUE_ADD, U8("加入队列(&Q)"));
  m_queueAdd->SetToolTip(
      U8("把上面的目录的ID、文件的ID和图片加入导入队列；队列不空时，“导入资源”把队列中的图片一次导入"));

  // 导入队列：the list, "移除" and "清空".
  m_queueList = new wxListBox(this, IDC_QUEUE_LIST, wxDefaultPosition, ConvertDialogToPixels(wxSize(110, 60)),
                              0, nullptr, wxLB_SINGLE | wxLB_NEEDED_SB);
  m_queueRemove = new wxButton(this, IDC_QUEUE_REMOVE, U8("移除(&R)"));
  m_queueClear = new wxButton(this, IDC_QUEUE_CLEAR, U8("清空(&L)"));

  // The bottom row: [关于] progress bar, status text, 取消, 退出.
#ifndef __WXMSW__
  // No system menu to extend here: the About item is a button of its own.
  auto* about = new wxButton(this, IDC_ABOUT, U8("关于(&A)"));
#endif
  m_progress = new wxGauge(this, IDC_PROGRESS, 1000, wxDefaultPosition, ConvertDialogToPixels(wxSize(80, 8)),
                           wxGA_HORIZONTAL | wxGA_SMOOTH);
  m_progress->Hide();
  m_status = new wxStaticText(this, IDC_STATUS, U8(msg::WAITING), wxDefaultPosition, wxDefaultSize,
                              wxALIGN_LEFT | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  m_status->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(90, 0)).x, -1));
  m_status->Hide();
  m_cancel = new wxButton(this, IDC_CANCEL_JOB, U8("取消(&C)"));
  m_cancel->SetToolTip(U8("在下一个安全的地方停止正在进行的导出或导入"));
  m_cancel->Hide();
  m_browserToggle = new wxToggleButton(this, IDC_BROWSER_TOGGLE, U8("贴图浏览(&B)"));
  m_browserToggle->SetToolTip(U8("显示或隐藏存档里全部贴图的列表和预览"));
  auto* quit = new wxButton(this, IDC_QUIT, U8("退出"));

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

  auto* groups = new wxBoxSizer(wxVERTICAL);
  groups->Add(export_sizer, wxSizerFlags().Expand());
  groups->AddSpacer(gap);
  groups->Add(import_sizer, wxSizerFlags().Expand());
  groups->AddStretchSpacer();

  auto* queue_buttons = new wxBoxSizer(wxHORIZONTAL);
  queue_buttons->AddStretchSpacer();
  queue_buttons->Add(m_queueRemove);
  queue_buttons->AddSpacer(gap);
  queue_buttons->Add(m_queueClear);
  auto* queue_sizer = new wxStaticBoxSizer(queue_box, wxVERTICAL);
  queue_sizer->Add(m_queueList, wxSizerFlags(1).Expand().Border(wxALL, gap));
  queue_sizer->Add(queue_buttons, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, gap));

  auto* body = new wxBoxSizer(wxHORIZONTAL);
  // The groups take the width a larger window gives (their path boxes grow); the queue its height.
  body->Add(groups, wxSizerFlags(1).Expand());
  body->AddSpacer(2 * gap);
  body->Add(queue_sizer, wxSizerFlags().Expand());

  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
#ifndef __WXMSW__
  bottom->Add(about, centred);
  bottom->AddSpacer(gap);
#endif
  bottom->Add(m_browserToggle, centred);
  bottom->AddSpacer(gap);
  bottom->Add(m_progress, wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
  bottom->AddSpacer(gap);
  bottom->Add(m_status, wxSizerFlags(1).Align(wxALIGN_CENTER_VERTICAL));
  bottom->AddSpacer(gap);
  bottom->Add(m_cancel, centred);
  bottom->AddSpacer(gap);
  bottom->Add(quit, centred);

  m_controls = new wxBoxSizer(wxVERTICAL);
  m_controls->Add(body, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxTOP, 2 * gap));
  m_controls->Add(bottom, wxSizerFlags().Expand().Border(wxALL, 2 * gap));

  // The texture browser beside them: it takes the width a larger window gives while it shows.
  TextureBrowser::Hooks hooks;
  hooks.selected = [this](std::uint32_t block, std::uint32_t entry) { SetIds(block, entry); };
  hooks.replace = [this](const Replacement& replacement) { QueueReplacement(replacement); };
  hooks.export_selected = [this](const std::vector<TextureRow>& textures) { ExportTextures(textures); };
  hooks.message = [this](const wxString& text) { Message(text); };
  m_browser = new TextureBrowser(this, std::move(hooks));
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(m_controls, wxSizerFlags(1).Expand());
  top->Add(m_browser, wxSizerFlags(1).Expand().Border(wxTOP | wxRIGHT | wxBOTTOM, 2 * gap));
  // The sizer keeps the places of what a job hides and shows (the job buttons, the bar, the status
  // and 取消), so that nothing moves when it does.
  for (wxWindow* w : std::initializer_list<wxWindow*>{m_progress, m_status, m_cancel, m_export, m_import}) {
    if (wxSizerItem* item = top->GetItem(w, true))
      item->SetFlag(item->GetFlag() | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
  }
  // The smallest window shows every control; the first one is a little wider, for paths. The
  // browser joins them once the settings say whether it shows.
  m_browser->Hide();
  SetSizerAndFit(top);
  const wxSize smallest = GetSize();
  SetMinSize(smallest);
  SetSize(wxSize(std::max(smallest.x, ConvertDialogToPixels(wxSize(492, 0)).x), smallest.y));
  Centre();
  UpdateQueueButtons();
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
  // "导出所选" exports the chosen textures; "导出资源" the whole archive.
  ExportOptions export_options;
  if (job == Job::export_job) export_options.only = std::move(m_exportOnly);
  m_exportOnly.clear();
  // The job hides the buttons itself, but only once its thread runs: until then a second click
  // must not start a second job.
  SetJobButtonsEnabled(false);
  m_link = std::make_shared<JobLink>();
  JobView& view = *this;
  auto bridge = std::make_shared<DialogBridge>(*this, view, m_link, std::move(inputs));
  try {
    m_worker =
        std::thread([bridge, job, queue = std::move(queue), export_options = std::move(export_options)] {
          JobResult result;
          try {
            if (job == Job::export_job) {
              result = ExportWorker(*bridge, export_options);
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
  // A new job starts from an empty bar and no status: what the last one said is over.
  m_jobProgress = false;
  m_progressLower = 0;
  m_progress->SetRange(1000);
  m_progress->SetValue(0);
  m_status->SetLabelText(wxString());
  m_status->UnsetToolTip();
  m_status->Hide();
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
  m_status->SetLabelText(U8("正在取消……"));
  m_status->Show();
}

bool CRV2KDlg::MayClose() {
  if (!JobRunning()) return true;
  if (!Ask(U8(
          "导出或导入正在进行。停止它并退出吗？\n（它会在下一个安全的地方停下，已经写好的文件不会损坏。）")))
    return false;
  StopJob();
  return true;
}

void CRV2KDlg::LoadSettings() {
  wxString file = U8(m_options.settings_file);
  if (file.empty()) {
    wxFileName name(wxStandardPaths::Get().GetUserConfigDir(), "rv2k.ini");
#ifndef __WXMSW__
    // The configuration folder of the desktop: $XDG_CONFIG_HOME, else ~/.config.
    wxString config_home;
    if (!wxGetEnv("XDG_CONFIG_HOME", &config_home) || config_home.empty()) {
      config_home = wxFileName::GetHomeDir() + "/.config";
    }
    name.AssignDir(config_home);
#endif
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
  for (wxTextCtrl* box : {m_gameDir, m_pictureDir, m_ddsFile}) box->SetInsertionPointEnd();
}

void CRV2KDlg::SaveSettings() {
  if (!m_settings || !m_gameDir) return;
  m_settings->Write("GameFolder", m_gameDir->GetValue());
  m_settings->Write("PictureFolder", m_pictureDir->GetValue());
  m_settings->Write("Picture", m_ddsFile->GetValue());
  m_settings->Write("LastPictureFolder", m_lastPictureFolder);
  m_settings->Write("Browser", m_browser->IsShown());
  wxFileName::Mkdir(wxFileName(m_settingsFile).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  m_settings->Flush();
}

void CRV2KDlg::Message(const wxString& text) {
  if (m_messageHook) {
    m_messageHook(text);
    return;
  }
  wxMessageDialog box(this, text, APP_NAME, wxOK | wxCENTRE);
  box.SetOKLabel(U8("确定"));
  box.ShowModal();
}

bool CRV2KDlg::Ask(const wxString& text) {
  if (m_questionHook) return m_questionHook(text);
  // 否 is the default: Enter or Escape leaves things as they are.
  wxMessageDialog box(this, text, APP_NAME, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING | wxCENTRE);
  box.SetYesNoLabels(U8("是(&Y)"), U8("否(&N)"));
  return box.ShowModal() == wxID_YES;
}

void CRV2KDlg::OpenFolder(const wxString& folder) {
  if (m_openFolderHook) {
    m_openFolderHook(folder);
    return;
  }
  if (!wxLaunchDefaultApplication(folder)) Message(U8("无法打开文件夹：\n") + folder);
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
    box.SetYesNoLabels(U8("打开图片文件夹(&O)"), U8("确定"));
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
  // A picture tree from an earlier export may hold pictures the user has edited in place.
  const std::string pictures = m_pictureDir->GetValue().utf8_string();
  if (!pictures.empty()) {
    std::error_code ec;
    const fs::path root = PictureRoot(PathFromUtf8(pictures));
    if (fs::is_directory(root, ec) && !fs::is_empty(root, ec)) {
      if (!Ask(U8("图片文件夹里已经有导出的图片：\n") + U8(PathToUtf8(root)) +
               U8("\n重新导出会覆盖其中同名的图片，包括你改过的。继续导出吗？"))) {
        m_export->SetFocus();
        return;
      }
    }
  }
  StartJob(Job::export_job);
}

void CRV2KDlg::OnBnClickedImport(wxCommandEvent&) {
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
  CallAfter([this] {
    const wxSize smallest = GetSizer()->ComputeFittingWindowSize(this);
    if (smallest.x > GetMinSize().x || smallest.y > GetMinSize().y) {
      SetMinSize(wxSize(std::max(smallest.x, GetMinSize().x), std::max(smallest.y, GetMinSize().y)));
      SetSize(wxSize(std::max(GetSize().x, GetMinSize().x), std::max(GetSize().y, GetMinSize().y)));
    }
    m_gameDir->SetFocus();
  });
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
  m_browser->SetQueue(m_queue);
}

void CRV2KDlg::OnQueueRemove(wxCommandEvent&) {
  const int row = m_queueList->GetSelection();
  if (!m_jobButtonsEnabled || row == wxNOT_FOUND || row >= static_cast<int>(m_queue.size())) return;
  m_queue.erase(m_queue.begin() + row);
  m_queueList->Delete(static_cast<unsigned>(row));
  m_browser->SetQueue(m_queue);
  // The next row (or the last) is selected, so that "移除" can be pressed again.
  SelectQueueRow(std::min(row, static_cast<int>(m_queue.size()) - 1));
}

void CRV2KDlg::OnQueueClear(wxCommandEvent&) {
  if (!m_jobButtonsEnabled) return;
  m_queue.clear();
  m_queueList->Clear();
  SelectQueueRow(wxNOT_FOUND);
  m_browser->SetQueue(m_queue);
}

void CRV2KDlg::OnQueueSelect(wxCommandEvent&) {
  const int row = m_queueList->GetSelection();
  SelectQueueRow(row);
  if (row == wxNOT_FOUND || row >= static_cast<int>(m_queue.size())) return;
  // The row goes back into the boxes, to be looked at, changed and queued again.
  const Replacement& r = m_queue[static_cast<std::size_t>(row)];
  SetIds(r.dir_id, r.file_id);
  m_ddsFile->ChangeValue(U8(r.picture));
  m_ddsFile->SetInsertionPointEnd();
}

void CRV2KDlg::SetIds(std::uint32_t dir_id, std::uint32_t file_id) {
  m_dirId->ChangeValue(wxString::Format("%u", static_cast<unsigned>(dir_id)));
  m_fileId->ChangeValue(wxString::Format("%u", static_cast<unsigned>(file_id)));
  m_idText[IDC_DIR_ID] = m_dirId->GetValue();
  m_idText[IDC_FILE_ID] = m_fileId->GetValue();
}

void CRV2KDlg::ShowBrowser(bool show) {
  m_browserToggle->SetValue(show);
  if (show == m_browser->IsShown()) return;
  const int browser_width = m_browser->IsShown() ? m_browser->GetSize().x + 2 * FromDIP(8) : 0;
  m_browser->Show(show);
  // While the browser shows it takes the width a larger window gives; else the boxes do.
  if (wxSizerItem* item = GetSizer()->GetItem(m_controls)) item->SetProportion(show ? 0 : 1);
  SetMinSize(wxDefaultSize);
  const wxSize smallest = GetSizer()->ComputeFittingWindowSize(this);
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

void CRV2KDlg::ExportTextures(const std::vector<TextureRow>& textures) {
  if (JobRunning() || textures.empty()) return;
  // Pictures of the same names may be there already, edited by the user.
  const std::string pictures = m_pictureDir->GetValue().Strip(wxString::both).utf8_string();
  if (!pictures.empty()) {
    const fs::path root = PictureRoot(PathFromUtf8(pictures));
    std::size_t there = 0;
    for (const TextureRow& t : textures) {
      std::error_code ec;
      if (fs::exists(PictureFile(PictureFolder(root, t.block), t.entry), ec)) ++there;
    }
    if (there > 0 &&
        !Ask(U8("图片文件夹里已经有其中 ") + wxString::Format("%zu", there) + U8(" 个贴图导出的图片：\n") +
             U8(PathToUtf8(root)) + U8("\n重新导出会覆盖它们，包括你改过的。继续导出吗？"))) {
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
    return;
  }
  const long at = box->GetInsertionPoint();
  box->ChangeValue(m_idText[box->GetId()]);
  box->SetInsertionPoint(std::min(at, box->GetLastPosition()));
  wxBell();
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
  Message(U8(text));
}

bool CRV2KDlg::JobQuestion(const std::string& text) {
  return Ask(U8(text));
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
    m_browser->SetQueue(m_queue);
  }
  m_queuedImport = false;
  const bool exported = m_jobButton == m_export;
  ShowIdleButtons();
  // The status says how the job ended; the summary, where there is one, says it in full when the
  // mouse rests on it.
  if (!result.summary.empty()) m_status->SetToolTip(U8(result.summary));
  m_status->Show(!m_status->GetLabelText().empty());
  // The clicked button had the focus and was hidden by the job: give it back, so that the
  // keyboard (Tab, Esc) works again without a click.
  wxWindow* focus = FindFocus();
  if (m_jobButton && (!focus || wxGetTopLevelParent(focus) != this)) m_jobButton->SetFocus();
  m_jobButton = nullptr;
  if (exported && result.outcome != JobOutcome::failed) {
    ShowExportSummary(result, warnings);
  } else if (!warnings.empty()) {
    Message(WarningText(warnings));
  }
}

}  // namespace rv2k
