// The dialog's boxes for the mod as a file: what to write into a saved mod file, and what applying
// mod files will do, shown before anything is written, with the choices left to the user (entries
// the game changed, and which picture an entry that several mods replace gets).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "jobs/mod_file.h"
#include "picture/thumbnail.h"

namespace rv2k {

// An entry that several mod files replace with different pictures: one option per mod file.
struct ModConflictChoice {
  EntryKey target;
  struct Option {
    std::size_t file = 0;  // into ModReport::files
    Thumbnail picture;     // empty where it cannot be made: `error` says why
    std::string error;
  };
  std::vector<Option> options;  // by file, ascending
  std::size_t chosen = 0;       // the option an apply takes unless told otherwise: the later file
};

// The conflicts of a report as choices, with each mod's picture read from its file. It reads and
// decodes: run it off the GUI thread.
std::vector<ModConflictChoice> MakeConflictChoices(const ModReport& report);

// "保存 mod…": the name, author and description to write into the file.
class ModSaveDialog : public wxDialog {
 public:
  ModSaveDialog(wxWindow* parent, std::size_t replacements, const SaveModOptions& last);
  SaveModOptions Options() const;

 private:
  wxTextCtrl* name_ = nullptr;
  wxTextCtrl* author_ = nullptr;
  wxTextCtrl* description_ = nullptr;
};

// The report of a check of mod files: the files, one row per entry with its outcome, a choice for
// the entries the game changed where they may be applied anyway, and the pictures of each conflict
// side by side to choose from. "应用" ends it with wxID_OK.
class ModReportDialog : public wxDialog {
 public:
  ModReportDialog(wxWindow* parent, const ModReport& report, const std::vector<ModConflictChoice>& choices);
  // What the apply is to do: whether changed entries go to their place anyway, and each
  // conflict's chosen mod file.
  ModApplyOptions Options() const;

 private:
  void UpdateApply();

  const ModReport& report_;
  const std::vector<ModConflictChoice>& choices_;
  wxCheckBox* force_ = nullptr;
  std::vector<std::vector<wxRadioButton*>> picks_;  // per choice, per option
  wxButton* apply_ = nullptr;
};

}  // namespace rv2k
