/*
 * Lets the user save a mod, and look over what applying mods will do before it is done. For
 * saving, a form collects the texts and refuses to close with OK while one of them is not valid.
 * For applying, the conflicts of a report are first turned into choices with thumbnails; the
 * report dialog then shows entries and choices, and its options are read back from the controls.
 * The choices and the dialog's radio buttons are matched by position, so their order must stay the
 * same between the two steps.
 */
#include "rv2k/mod_dialogs.h"

#include <algorithm>
#include <set>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "archive/archive_layout.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "rv2k/rv2kdlg.h"
#include "rv2k/texture_browser.h"
#include "rv2k/texture_preview.h"
#include "rv2k/wx_text.h"

namespace rv2k {

namespace {

// The entry of mod file `file` that goes to `target`; null where there is none.
const ModReportEntry* EntryOf(const ModReport& report, std::size_t file, const EntryKey& target) {
  // Goes by the entry's targets and not by its own key, since one entry can have several targets.
  // The first match in report order is returned.
  for (const ModReportEntry& e : report.entries) {
    if (e.file == file && std::find(e.targets.begin(), e.targets.end(), target) != e.targets.end()) return &e;
  }
  return nullptr;
}

}  // namespace

std::vector<ModConflictChoice> MakeConflictChoices(const ModReport& report) {
  // Gathers the pairwise conflicts by target. The set keeps a file once however many pairs name
  // it: the pairs winner 1, loser 0 and winner 2, loser 1 give files 0, 1, 2 and winner 2.
  std::map<EntryKey, std::set<std::size_t>> files;
  std::map<EntryKey, std::size_t> winner;
  for (const ModConflictReport& c : report.conflicts) {
    files[c.target].insert(c.winner);
    files[c.target].insert(c.loser);
    // Where three mods meet, the last winner named is the one the apply keeps.
    winner[c.target] = c.winner;
  }
  std::vector<ModConflictChoice> choices;
  for (const auto& [target, set] : files) {
    ModConflictChoice choice;
    choice.target = target;
    for (const std::size_t file : set) {
      ModConflictChoice::Option option;
      option.file = file;
      // The option is not in the list yet, so the list's size is the index it will get.
      if (file == winner[target]) choice.chosen = choice.options.size();
      std::vector<std::uint8_t> record;
      TextureRecordInfo info;
      const ModReportEntry* e = EntryOf(report, file, target);
      // A file whose picture cannot be had still becomes an option, with the reason in its error,
      // so the user can pick it all the same.
      if (!e) {
        option.error = msg::ModEntryName(target.block, target.entry);
      } else if (ReadModFileRecord(report.files[file].path, e->index, record, option.error)) {
        const LayoutStatus status = ParseTextureRecord(ByteSpan(record), info);
        if (status != LayoutStatus::ok) {
          option.error = msg::Describe(status);
        } else if (!MakeThumbnail(info.pixels, info.width, info.height, info.kind, THUMBNAIL_SIDE,
                                  option.picture, option.error)) {
          // The report dialog goes by the picture's width to show either the picture or the error,
          // so a failed attempt must not leave a partly filled thumbnail.
          option.picture = Thumbnail();
        }
      }
      choice.options.push_back(std::move(option));
    }
    choices.push_back(std::move(choice));
  }
  return choices;
}

// ---------------------------------------------------------------------------------------------

ModSaveDialog::ModSaveDialog(wxWindow* parent, std::size_t replacements, const SaveModOptions& last)
    : wxDialog(parent, wxID_ANY, U8(msg::MOD_SAVE_TITLE), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  SetFont(DialogFont());
  const int gap = FromDIP(6);
  auto* intro = new wxStaticText(this, wxID_ANY, U8(msg::ModSaveIntro(replacements)));
  name_ = new wxTextCtrl(this, wxID_ANY, U8(last.name));
  author_ = new wxTextCtrl(this, wxID_ANY, U8(last.author));
  description_ = new wxTextCtrl(this, wxID_ANY, U8(last.description), wxDefaultPosition,
                                wxSize(FromDIP(360), FromDIP(90)), wxTE_MULTILINE);
  auto* grid = new wxFlexGridSizer(2, gap, gap);
  // Extra room goes to the second column and the third row, so a larger window gives a larger
  // description box while the labels keep their width.
  grid->AddGrowableCol(1);
  grid->AddGrowableRow(2);
  const wxSizerFlags label = wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(this, wxID_ANY, U8(msg::MOD_NAME_LABEL)), label);
  grid->Add(name_, wxSizerFlags(1).Expand());
  grid->Add(new wxStaticText(this, wxID_ANY, U8(msg::MOD_AUTHOR_LABEL)), label);
  grid->Add(author_, wxSizerFlags(1).Expand());
  grid->Add(new wxStaticText(this, wxID_ANY, U8(msg::MOD_DESCRIPTION_LABEL)), wxSizerFlags());
  grid->Add(description_, wxSizerFlags(1).Expand());
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, wxID_OK, U8(msg::MOD_SAVE_OK));
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, U8(msg::CANCEL_BUTTON)));
  buttons->Realize();
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(intro, wxSizerFlags().Border(wxALL, 2 * gap));
  top->Add(grid, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT, 2 * gap));
  top->Add(buttons, wxSizerFlags().Expand().Border(wxALL, 2 * gap));
  SetSizerAndFit(top);
  CentreOnParent();
  name_->SetFocus();
  // A text that cannot go into the file is said before the file is chosen.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    // Checks the texts as Options trims them, so what is checked here is what the caller will get.
    const SaveModOptions o = Options();
    // The first refused field in the order of the form is the one named. The description, the one
    // box of several lines, is checked with a different flag from the other two.
    const char* refused = !ModTextValid(o.name, false)         ? msg::MOD_NAME_LABEL
                          : !ModTextValid(o.author, false)     ? msg::MOD_AUTHOR_LABEL
                          : !ModTextValid(o.description, true) ? msg::MOD_DESCRIPTION_LABEL
                                                               : nullptr;
    if (!refused) {
      // Skip hands the click on to wxDialog, which closes the dialog with wxID_OK. Without it the
      // dialog stays open and the typed texts are kept, which is what the refusal below relies on.
      event.Skip();
      return;
    }
    std::string field = refused;
    // Takes the full-width colon off the label so that it fits inside a sentence. The colon is
    // three bytes in UTF-8: a label of two Chinese characters and the colon goes from 9 bytes to
    // 6.
    if (field.size() >= 3 && field.compare(field.size() - 3, 3, "：") == 0) field.resize(field.size() - 3);
    wxMessageBox(U8(msg::ModTextRefused(field.c_str())), APP_NAME, wxOK | wxICON_WARNING, this);
  });
}

SaveModOptions ModSaveDialog::Options() const {
  SaveModOptions o;
  o.name = name_->GetValue().Strip(wxString::both).utf8_string();
  o.author = author_->GetValue().Strip(wxString::both).utf8_string();
  // Only the end is trimmed, so an indented first line of the description stays as typed.
  o.description = description_->GetValue().Strip(wxString::trailing).utf8_string();
  return o;
}

// ---------------------------------------------------------------------------------------------

ModReportDialog::ModReportDialog(wxWindow* parent, const ModReport& report,
                                 const std::vector<ModConflictChoice>& choices)
    : wxDialog(parent, wxID_ANY, U8(msg::MOD_REPORT_TITLE), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      report_(report),
      choices_(choices) {
  SetFont(DialogFont());
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  // Line ends at the tail would show as empty lines under the text, so they are cut off.
  std::string head = ModReportHead(report);
  while (!head.empty() && head.back() == '\n') head.pop_back();
  top->Add(new wxStaticText(this, wxID_ANY, U8(head)), wxSizerFlags().Border(wxALL, 2 * gap));

  // One row per entry: the mod file, the address it names, and what happens to it.
  auto* list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(FromDIP(640), FromDIP(220)),
                              wxLC_REPORT | wxLC_SINGLE_SEL);
  list->AppendColumn(U8(msg::MOD_REPORT_FILE), wxLIST_FORMAT_LEFT, FromDIP(140));
  list->AppendColumn(U8(msg::MOD_REPORT_ENTRY), wxLIST_FORMAT_LEFT, FromDIP(70));
  list->AppendColumn(U8(msg::MOD_REPORT_RESULT), wxLIST_FORMAT_LEFT, FromDIP(420));
  std::size_t forceable = 0;
  for (const ModReportEntry& e : report.entries) {
    // InsertItem fills the first column and returns the row's index, which the other columns and
    // the colour are set by.
    const long row = list->InsertItem(list->GetItemCount(), U8(ModFileName(report, e.file)));
    list->SetItem(row, 1, U8(msg::ModEntryName(e.key.block, e.key.entry)));
    const wxString outcome = U8(ModReportOutcome(e, true));
    list->SetItem(row, 2, outcome);
    if (e.match == ModMatch::not_applied) list->SetItemTextColour(row, wxColour(0xA0, 0x10, 0x10));
    if (e.forceable) ++forceable;
  }
  top->Add(list, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT, 2 * gap));

  // The check box is made only when some entry can be forced, so force_ is tested for null
  // wherever it is read.
  if (forceable > 0) {
    force_ = new wxCheckBox(this, wxID_ANY, U8(msg::ModForceChoice(forceable)));
    force_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateApply(); });
    top->Add(force_, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 2 * gap));
  }

  // Each conflict: the pictures of the mods side by side, one to pick.
  if (!choices.empty()) {
    top->Add(new wxStaticText(this, wxID_ANY, U8(msg::MOD_CONFLICTS_HEAD)),
             wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 2 * gap));
    auto* pane =
        new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL);
    pane->SetScrollRate(FromDIP(8), FromDIP(8));
    auto* rows = new wxBoxSizer(wxVERTICAL);
    for (const ModConflictChoice& c : choices) {
      auto* row = new wxBoxSizer(wxHORIZONTAL);
      row->Add(new wxStaticText(pane, wxID_ANY, U8(msg::ModEntryName(c.target.block, c.target.entry))),
               wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL).Border(wxRIGHT, 2 * gap));
      std::vector<wxRadioButton*> picks;
      for (std::size_t i = 0; i < c.options.size(); ++i) {
        const ModConflictChoice::Option& o = c.options[i];
        auto* cell = new wxBoxSizer(wxVERTICAL);
        if (o.picture.width > 0) {
          cell->Add(new wxStaticBitmap(pane, wxID_ANY, wxBitmap(ImageOfRgb(o.picture))),
                    wxSizerFlags().Center());
        } else {
          cell->Add(new wxStaticText(pane, wxID_ANY, U8(msg::ModPictureUnreadable(o.error))),
                    wxSizerFlags().Center());
        }
        // wxRB_GROUP on the first button of each conflict starts a new group. Without it the
        // buttons of all conflicts would be one group, and picking a file for one target would
        // clear the pick for another.
        auto* pick = new wxRadioButton(pane, wxID_ANY, U8(ModFileName(report, o.file)), wxDefaultPosition,
                                       wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        pick->SetValue(i == c.chosen);
        cell->Add(pick, wxSizerFlags().Center().Border(wxTOP, gap));
        row->Add(cell, wxSizerFlags().Border(wxRIGHT, 3 * gap));
        picks.push_back(pick);
      }
      // One list for each conflict, in the order of `choices`, with its buttons in the order of
      // the options; Options finds the target and the file by these two positions.
      picks_.push_back(std::move(picks));
      rows->Add(row, wxSizerFlags().Border(wxALL, gap));
    }
    pane->SetSizer(rows);
    pane->FitInside();
    const wxSize best = rows->GetMinSize();
    // The pane asks for the size of its rows up to a limit and scrolls beyond it. At normal
    // scaling, rows of 900 by 200 get a pane of 640 by 200.
    pane->SetMinSize(wxSize(std::min(best.x, FromDIP(640)), std::min(best.y, FromDIP(340))));
    // Proportion 0 here and 1 for the list above: when the window grows in height, the list takes
    // the room.
    top->Add(pane, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 2 * gap));
  }

  const std::uint64_t conflicts = report.conflicts.size();
  top->Add(new wxStaticText(this, wxID_ANY,
                            U8(msg::ModReportSummary(true, report.Applied(), report.Count(ModMatch::already),
                                                     report.Count(ModMatch::not_applied), conflicts))),
           wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 2 * gap));

  auto* buttons = new wxStdDialogButtonSizer();
  apply_ = new wxButton(this, wxID_OK, U8(msg::MOD_APPLY_OK));
  buttons->AddButton(apply_);
  auto* cancel = new wxButton(this, wxID_CANCEL, U8(msg::CANCEL_BUTTON));
  buttons->AddButton(cancel);
  buttons->Realize();
  top->Add(buttons, wxSizerFlags().Expand().Border(wxALL, 2 * gap));
  SetSizerAndFit(top);
  CentreOnParent();
  // Sets the button's first state, so it has to come after apply_ and the check box are made.
  UpdateApply();
}

void ModReportDialog::UpdateApply() {
  // Applying makes sense when some entry goes in by itself or the user has chosen to force others.
  // With no entry applied, ticking the box enables the button and clearing it disables it again.
  const bool something = report_.Applied() > 0 || (force_ && force_->GetValue());
  apply_->Enable(something);
  if (something) {
    apply_->SetDefault();
    // Clears the explanation left from a time when there was nothing to apply.
    apply_->SetToolTip(wxString());
  } else {
    apply_->SetToolTip(U8(msg::MOD_REPORT_NOTHING));
  }
}

ModApplyOptions ModReportDialog::Options() const {
  ModApplyOptions options;
  options.force = force_ && force_->GetValue();
  // Every conflict's picked file is put down, also where the user left the preset one. If the
  // second button of a target's row is on, that target is given the file of its second option.
  // Without conflicts the loop does not run and no winners are named.
  for (std::size_t c = 0; c < choices_.size(); ++c) {
    for (std::size_t i = 0; i < picks_[c].size(); ++i) {
      if (picks_[c][i]->GetValue()) options.winners[choices_[c].target] = choices_[c].options[i].file;
    }
  }
  return options;
}

}  // namespace rv2k
