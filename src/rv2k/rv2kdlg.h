// The main dialog: the inputs and buttons of the export and the import, the import queue, the
// progress bar and the status text; and the About box. Each job runs on a thread of its own and
// reaches the controls only through a DialogBridge.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>

#include "jobs/catalog.h"
#include "jobs/dialog_ops.h"
#include "jobs/export_job.h"
#include "jobs/import_job.h"
#include "jobs/mod_file.h"
#include "rv2k/dialog_bridge.h"
#include "rv2k/mod_dialogs.h"

namespace rv2k {

class TextureBrowser;

// Title of every message box: the program's name.
inline constexpr const char* APP_NAME = "RV2K";
// The "退出" button keeps the dialog's cancel id.
inline constexpr int IDC_QUIT = 2;
// The About item: a system-menu command where the toolkit has a system menu, a button elsewhere.
inline constexpr int IDM_ABOUTBOX = 0x0010;
inline constexpr int IDC_ABOUT = 1030;
// The About box's "确定".
inline constexpr int IDC_ABOUT_OK = 1;
// The import queue: "加入队列" in the import group; the list, "移除" and "清空" beside the groups.
inline constexpr int IDC_QUEUE_ADD = 1031;
inline constexpr int IDC_QUEUE_LIST = 1032;
inline constexpr int IDC_QUEUE_REMOVE = 1033;
inline constexpr int IDC_QUEUE_CLEAR = 1034;
// "取消": shown while a job runs; stops it at its next safe point.
inline constexpr int IDC_CANCEL_JOB = 1035;
// "全部还原…": undoes every replacement of the mod, after a question.
inline constexpr int IDC_RESTORE_ALL = 1055;
// "导入修改过的图片": queues every picture of the exported tree edited since the export.
inline constexpr int IDC_IMPORT_EDITED = 1056;
// "保存 mod…" and "应用 mod…": the mod as a file to share, and mod files applied to the game.
inline constexpr int IDC_MOD_SAVE = 1057;
inline constexpr int IDC_MOD_APPLY = 1058;
// The "…" buttons of the three path boxes.
inline constexpr int IDC_BROWSE_GAME_DIR = 1036;
inline constexpr int IDC_BROWSE_PICTURE_DIR = 1037;
inline constexpr int IDC_BROWSE_DDS_FILE = 1038;
// The summary box after an export: "打开图片文件夹".
inline constexpr int IDC_OPEN_PICTURES = 1039;

// "贴图浏览": shows or hides the texture browser.
inline constexpr int IDC_BROWSER_TOGGLE = 1046;

// Why a game folder box's text names no game folder (its RES_PK/res_grp.bin), saying where the
// archive was looked for and what to choose instead; empty when the archive is there.
std::string GameFolderProblem(const std::string& text_utf8);
// Why a picture folder box's text cannot take the export's pictures; empty when it can.
std::string PictureFolderProblem(const std::string& text_utf8);

// Where the window first opens on a screen whose work area (the screen without its task bars) is
// `work_area`, when no size is remembered: a share of the work area, at least `smallest`, centred.
wxRect FirstWindowRect(const wxRect& work_area, const wxSize& smallest, bool browser);

// `text` broken into lines that are each at most `width` pixels wide in `window`'s font: after a
// space or between two Chinese characters where it can, else anywhere (a long path).
wxString WrapToWidth(const wxString& text, const wxWindow& window, int width);

class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);
};

// How a dialog is made. The defaults are the program's own.
struct DialogOptions {
  // The file that remembers the folders and the picture between starts; empty: "rv2k.ini" in the
  // user's configuration folder.
  std::string settings_file;
  // Text size against the system's, for trying the layout at a high display scale.
  double text_scale = 1.0;
};

class CRV2KDlg : public wxDialog, private JobView {
 public:
  // restore_job: the import that only undoes replacements of the mod (RestoreReplacements).
  // mod_save writes the mod as a file; mod_check reads mod files and reports what applying them
  // would do, and mod_apply applies them as the user chose from that report.
  enum class Job { export_job, import_job, restore_job, mod_save, mod_check, mod_apply };
  // Shows a message to the user and returns when it is closed. The default is a message box;
  // tests put a recorder in its place.
  using MessageHook = std::function<void(const wxString& text)>;

  // When the system cannot make the dialog's window (no display it can use), the dialog stays empty
  // and Created() is false: it must not be shown, as a modal loop would wait for a window that is
  // not there.
  explicit CRV2KDlg(wxWindow* parent = nullptr, const DialogOptions& options = {});
  ~CRV2KDlg() override;

  bool Created() const { return GetHandle() != nullptr; }

  void SetMessageHook(MessageHook hook) { m_messageHook = std::move(hook); }
  // For tests: answers the job's 是/否 questions instead of a box.
  using QuestionHook = std::function<bool(const wxString& text)>;
  void SetQuestionHook(QuestionHook hook) { m_questionHook = std::move(hook); }
  // For tests: picks one of `options` (its index; -1: none) in place of the choice box.
  using ChoiceHook = std::function<int(const wxString& text, const wxArrayString& options)>;
  void SetChoiceHook(ChoiceHook hook) { m_choiceHook = std::move(hook); }
  // "导入修改过的图片": queues the pictures of the picture folder's exported tree edited since the
  // export, asking which one where an entry has several; false when none was queued. With a
  // `folder` (dropped on the window): its pictures named as the export names them, those that
  // differ from what the export wrote.
  bool QueueEditedPictures(const wxString& folder = wxString());
  // For tests: takes the report of a check of mod files in place of the box; returns whether to
  // apply, with `options` as chosen (they start as the box would have them).
  using ModReportHook = std::function<bool(
      const ModReport& report, const std::vector<ModConflictChoice>& choices, ModApplyOptions& options)>;
  void SetModReportHook(ModReportHook hook) { m_modReportHook = std::move(hook); }
  // "保存 mod…" after its boxes: writes the mod to `out` (UTF-8). False when nothing started.
  bool SaveMod(const std::string& out, const SaveModOptions& options);
  // "应用 mod…" after the file picker, or mod files dropped on the window: checks them against the
  // game, shows the report, and applies them once the user says so. False when nothing started.
  bool ApplyMods(const std::vector<std::string>& files);
  // Files dropped on the window (outside the boxes and the textures): mod files are applied, a
  // folder's edited pictures queued; anything else gets a hint. False when refused.
  bool DropOnWindow(const std::vector<std::string>& files);
  // For tests: takes the summary box at the end of an export or an import (its text) and returns
  // whether "打开图片文件夹" was chosen (an import's box has only "确定").
  using SummaryHook = std::function<bool(const wxString& text)>;
  void SetSummaryHook(SummaryHook hook) { m_summaryHook = std::move(hook); }
  // For tests: opens a folder (or a picture) in place of the system's file manager (or picture
  // program).
  using OpenFolderHook = std::function<void(const wxString& folder)>;
  void SetOpenFolderHook(OpenFolderHook hook) { m_openFolderHook = std::move(hook); }
  // Starts a job on a new thread; false when one is running already or the thread cannot start.
  bool StartJob(Job job);
  // "还原": undoes these replacements of the mod; "全部还原": all of them, after a question. False
  // when nothing started (a job runs, the game folder is refused, or the answer was no).
  bool RestoreReplacements(const std::vector<EntryKey>& keys);
  bool RestoreAll();
  bool JobRunning() const { return m_worker.joinable(); }
  // The replacements queued for the next import, in their order. With any queued, "导入资源"
  // imports them all into one rebuilt archive instead of the one in the boxes.
  const std::vector<Replacement>& ImportQueue() const { return m_queue; }
  // Lets go of a running job: asks it to stop, drops its further calls, and waits for its thread.
  void StopJob();
  // Asks the running job to stop at its next safe point ("取消"); it reports how it ended.
  void CancelJob();
  // Writes the boxes, the queue, the window's place and size and the browser's view to the
  // settings file.
  void SaveSettings();
  // The status line, as the jobs set it: never cut, it has the window's width and is broken into
  // more lines where that is not enough.
  void SetStatus(const wxString& text);
  const wxString& StatusText() const { return m_statusText; }
  void ShowAbout();

  const wxIcon& AppIcon() const { return m_hIcon; }
  // The texture browser beside the controls, and whether it shows.
  TextureBrowser& Browser() const { return *m_browser; }
  void ShowBrowser(bool show);
  // Puts a replacement in the import queue; an entry queued already takes the new picture.
  void QueueReplacement(const Replacement& replacement);
  // Exports these textures' files ("导出所选"), after asking where it would replace pictures.
  void ExportTextures(const std::vector<TextureRow>& textures);

 private:
  DialogOptions m_options;
  std::unique_ptr<wxConfigBase> m_settings;
  wxString m_settingsFile;
  wxIcon m_hIcon;
  wxTextCtrl* m_gameDir = nullptr;
  wxButton* m_export = nullptr;
  wxTextCtrl* m_pictureDir = nullptr;
  wxGauge* m_progress = nullptr;
  wxStaticText* m_status = nullptr;
  wxButton* m_import = nullptr;
  wxTextCtrl* m_ddsFile = nullptr;
  wxTextCtrl* m_dirId = nullptr;
  wxTextCtrl* m_fileId = nullptr;
  wxButton* m_queueAdd = nullptr;
  wxListBox* m_queueList = nullptr;
  wxButton* m_queueRemove = nullptr;
  wxButton* m_queueClear = nullptr;
  wxButton* m_restoreAll = nullptr;
  wxButton* m_importEdited = nullptr;
  wxButton* m_modSave = nullptr;
  wxButton* m_modApply = nullptr;
  wxButton* m_cancel = nullptr;
  wxToggleButton* m_browserToggle = nullptr;
  TextureBrowser* m_browser = nullptr;
  wxSizer* m_main = nullptr;           // the groups and the queue beside the browser
  wxSizer* m_groups = nullptr;         // the export and import groups with the queue under them
  wxString m_statusText;               // the status as a job set it, without line breaks
  int m_statusWidth = 0;               // the width it was broken into lines for
  wxDialog* m_jobQuestion = nullptr;   // the open question about closing while a job runs
  bool m_archiveRefused = false;       // the running export could not read the archive
  bool m_placed = false;               // the window has its first place and size
  wxRect m_placeRect;                  // the first place and size
  unsigned m_placings = 0;             // how often the program has placed or sized the window
  unsigned m_ownPlacings = 0;          // of them, by PlaceWindow and KeepPlace
  wxTimer m_placeTimer;                // KeepPlace once the window manager is done
  std::vector<EntryKey> m_exportOnly;  // the textures the next export writes; empty: all
  ImportOptions m_restore;             // what the next restore job undoes
  int m_progressLower = 0;
  bool m_jobProgress = false;  // the running job reports progress over the whole job
  // The number boxes' last texts of digits only: a pasted text with anything else is refused.
  std::map<int, wxString> m_idText;
  wxString m_lastPictureFolder;     // where the picture picker was last left
  wxButton* m_jobButton = nullptr;  // the button that started the running job
  bool m_jobButtonsEnabled = true;
  std::vector<Replacement> m_queue;
  bool m_queuedImport = false;  // the running job imports the queue
  Job m_job = Job::export_job;  // the running (or last) job
  // The mod jobs' inputs: the file to write, what to write in it; the mod files to apply, how;
  // and what the check found, for the report box.
  std::string m_modOut;
  SaveModOptions m_modInfo;
  std::vector<std::string> m_modFiles;
  ModApplyOptions m_modOptions;
  std::shared_ptr<ModReport> m_modReport;
  std::shared_ptr<std::vector<ModConflictChoice>> m_modChoices;
  wxString m_lastModFolder;  // where a mod file was last saved or opened

  MessageHook m_messageHook;
  QuestionHook m_questionHook;
  ChoiceHook m_choiceHook;
  SummaryHook m_summaryHook;
  OpenFolderHook m_openFolderHook;
  ModReportHook m_modReportHook;
  std::thread m_worker;
  std::shared_ptr<JobLink> m_link;
  bool m_focusPlaced = false;

  void CreateControls();
  enum class Browse { folder, picture };
  // A path box and its "…" button, side by side in the returned sizer.
  wxSizer* AddBrowseEdit(int id, int button_id, Browse browse, wxTextCtrl*& edit);
  void PickPath(wxTextCtrl* edit, Browse browse);
  void LoadSettings();
  // The window's place and size: as remembered, else FirstWindowRect on its screen.
  void PlaceWindow();
  // Gives the window the place and size PlaceWindow chose.
  void ApplyPlace();
  // The same again where the window manager has given the window another.
  void KeepPlace();
  void LoadQueue();
  void SaveQueue();
  void Message(const wxString& text);
  bool Ask(const wxString& text);
  // A question about the running job that goes away by itself (as 否) when the job ends first.
  bool AskWhileJobRuns(const wxString& text);
  // The end of an export: what it did, its notes, and "打开图片文件夹".
  void ShowExportSummary(const JobResult& result, const std::vector<std::string>& warnings);
  // The end of an import: what it did and its notes.
  void ShowImportSummary(const JobResult& result, const std::vector<std::string>& warnings);
  // The end of a check of mod files: the report, and the apply where the user wants it.
  void ShowModReport(const JobResult& result, const std::vector<std::string>& warnings);
  // "保存 mod…" and "应用 mod…": their boxes and file pickers, then the job.
  void OnSaveMod();
  void OnApplyMod();
  // A folder in the file manager, or a picture in its default program; says why when it cannot.
  void OpenFolder(const wxString& path);
  // Breaks the status into lines for the control's width and gives it the room for them.
  void FitStatus();
  // Says why the boxes cannot start an export (or an import) and puts the focus on the box to
  // put right; true when they can.
  bool GameFolderUsable();
  bool PictureFolderUsable();
  // Selects in the browser the texture whose ids the two number boxes hold.
  void ShowTextureOfIds();
  // The smallest window for what shows now.
  wxSize SmallestSize();
  // Shares the width between the boxes and the browser for the window's present width.
  void ShareWidth();
  // The queue's rows made again, e.g. for a new width of the list.
  void RefreshQueueRows();
  // Asks whether to stop the running job and close; true when there is none or the answer is 是.
  bool MayClose();
  void SetJobButtonsEnabled(bool enable);
  // The buttons as between jobs: both job buttons shown and usable, "取消" gone.
  void ShowIdleButtons();
  // The queue's buttons follow the job buttons; "移除" needs a selected row, "清空" a queued one.
  void UpdateQueueButtons();
  // One row of the list: "目录 N 文件 M ← path", the path shortened in the middle to fit.
  wxString QueueRowText(const Replacement& replacement) const;
  // Reads the boxes into a replacement; on failure says what is wrong.
  bool ReplacementFromBoxes(Replacement& replacement, wxString& error) const;
  void SelectQueueRow(int row);
  // Puts a texture's ids into the two number boxes.
  void SetIds(std::uint32_t dir_id, std::uint32_t file_id);

  void OnBnClickedExport(wxCommandEvent& event);
  void OnBnClickedImport(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnTextEnter(wxCommandEvent& event);
  void OnPictureChanged(wxCommandEvent& event);
  void OnQueueAdd(wxCommandEvent& event);
  void OnQueueRemove(wxCommandEvent& event);
  void OnQueueClear(wxCommandEvent& event);
  void OnQueueSelect(wxCommandEvent& event);
  void OnIdChanged(wxCommandEvent& event);
  void OnCancelJob(wxCommandEvent& event);
  void OnShow(wxShowEvent& event);
  void OnAboutButton(wxCommandEvent& event);

  // Counts the program's own placings, as against the window manager's.
  void DoSetSize(int x, int y, int width, int height, int flags) override;

#ifdef __WXMSW__
  WXLRESULT MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) override;
#endif

  // JobView: the dialog operations, run on the GUI thread.
  void JobSetText(int id, const std::string& text) override;
  void JobShow(int id, bool show) override;
  void JobSetRange(int lower, int upper) override;
  void JobSetPos(int pos) override;
  void JobProgress(int permille) override;
  void JobMessage(const std::string& text) override;
  bool JobQuestion(const std::string& text) override;
  void JobFinished(const JobResult& result, const std::vector<std::string>& warnings) override;
};

// The dialog font: "微软雅黑" 9 pt where the system has it, else the system's dialog font.
wxFont DialogFont();

}  // namespace rv2k
