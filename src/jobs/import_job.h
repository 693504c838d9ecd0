// The import of several pictures into one rebuilt archive, and reading the number boxes. The
// import is planned (import_plan.h: every input checked, nothing written), its pictures compared
// with the records they replace (picture_check.h), then written (import_writer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/byte_io.h"
#include "jobs/dialog_ops.h"
#include "jobs/job_result.h"

namespace rv2k {

// The archive and the pictures are copied in pieces of this size, between which the import looks
// whether it should stop; where the system cannot copy between two files itself they go through
// one buffer of this size, reused: the import's memory does not grow with the archive.
constexpr std::size_t IMPORT_COPY_CHUNK = std::size_t{8} << 20;

// What an import does with the mod that the rebuilt archive already holds.
struct ImportOptions {
  bool fresh = false;            // start again from the game's archive: earlier replacements go
  std::vector<EntryKey> remove;  // earlier replacements to undo: their rows are the game's again
  // Where the earlier rebuilt archive cannot be built on (no manifest, or not what its manifest
  // says), ask whether to start again from the game's archive instead of only saying so.
  bool offer_fresh = false;
};

// One entry to put a picture of the user's in place of.
struct Replacement {
  EntryKey key;         // the link block (dirID) and the entry in it (fileID)
  std::string picture;  // a DDS or PNG file, UTF-8 path
};

// Writes "res_grp_velmar.bin" beside the game's archive (the game folder is control 1000): the
// game's archive with one new record appended for each replacement, in their order, each entry
// row pointing at its record. The result is what importing the replacements one after the other
// would give if each import started from the previous one's output: record k lies right after
// record k - 1, and an entry replaced twice points at its later record (the earlier one stays in
// the file, unreferenced). The staging file holds the last record. Every replacement is checked
// before anything is written; the rebuilt archive is read back and checked before it takes the
// place of an earlier one.
//
// The header of each new record is that of the record the export left in the work tree for the
// entry, whose raw dump there must equal the entry in the game's archive. Where the work tree lacks
// the dump or the record (no export, or another folder), the entry is read from the game's archive
// and decoded as the export decodes it, and must be a texture the export writes a picture for; its
// missing files are then written into the work tree with the names and bytes the export gives them,
// before the rebuilt archive, each whole (they stay, whatever ends the import). So an import into
// an empty work tree gives what an export followed by the import gives.
//
// A DDS picture gives its bytes after the first 128 as the record's pixel data, unchanged. A PNG
// picture (told by its signature) must have the size of the record it replaces; it is encoded to
// the record's DXT kind (DXT5 when height × width equals the record's pixel data size, else DXT1).
//
// The whole job's progress (DialogOps::SetJobProgress) counts the bytes of the rebuilt archive as
// they are written. A stop asked for by the front end ends it cancelled with every earlier file as
// it was. However it ends, the status text 1021 says how, and is shown.
//
// The rebuilt archive with its manifest is the current mod: an import keeps every replacement it
// holds and adds its own (a new picture for an entry already replaced takes its place). The new
// rebuilt archive is the game's archive with the rows of every replaced entry changed, then the
// kept records, in the order the earlier archive held them, then the new ones in the order given;
// so the same imports in the same order always give the same bytes, and an import with no earlier
// rebuilt archive gives what it always did. Each kept record is read from the earlier rebuilt
// archive and checked against its manifest's CRC-32 first; it is kept only where the game's entry
// it replaced is unchanged (its size and CRC-32, from the manifest); where the game changed it, it
// is left out and named. An earlier rebuilt archive without a manifest, or one that does not
// match it, is an error: `options.fresh` starts again from the game's archive alone.
JobResult ImportReplacements(DialogOps& dlg, const std::vector<Replacement>& replacements,
                             const ImportOptions& options = {});

// For tests: called with the temporary rebuilt archive once it is written and on disk, before it
// is read back and checked, so that a test can damage it. Empty in the program; not for use while
// an import runs.
void SetImportWrittenHookForTesting(std::function<void(const std::filesystem::path& temp)> hook);

enum class IdTextStatus {
  ok,
  empty,         // nothing but white space: a number must be written out
  not_a_number,  // neither empty nor an optionally signed run of digits
  negative,      // a minus sign before a value above 0
  too_large,     // more than 9 significant digits
};

// Reads the text of a number box the way the dialog's boxes are meant to be read: leading and
// trailing white space are ignored, an optional sign, then decimal digits.
[[nodiscard]] IdTextStatus ParseIdText(const std::string& text, std::uint32_t& value);
// What to tell the user about a number box (`name`, e.g. msg::DIR_ID_NAME) whose `text` was read
// with `status` (not ok).
std::string IdTextError(IdTextStatus status, const std::string& name, const std::string& text);

// Writes "res_grp_velmar.bin" beside the game's archive (control 1000): the archive with entry
// (1023, 1024) pointing at a new record made of the exported record's header and the pixel data
// of the picture (1004): a DDS file (everything after its 128-byte header) or a PNG of the
// texture's size, compressed to its DXT kind. Several replacements: ImportReplacements.
JobResult ImportWorker(DialogOps& dlg, const ImportOptions& options = {});

}  // namespace rv2k
