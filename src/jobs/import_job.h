// The import of several pictures into one rebuilt archive, and the pieces of the import that can
// be checked on their own: reading the number boxes, and comparing the user's DDS file with the
// texture record it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "jobs/dialog_ops.h"
#include "jobs/job_result.h"

namespace rv2k {

// The archive and the pictures are copied in pieces of this size, between which the import looks
// whether it should stop; where the system cannot copy between two files itself they go through
// one buffer of this size, reused: the import's memory does not grow with the archive.
constexpr std::size_t IMPORT_COPY_CHUNK = std::size_t{8} << 20;

// One entry to put a picture of the user's in place of.
struct Replacement {
  std::uint32_t dir_id = 0;   // link block (dirID)
  std::uint32_t file_id = 0;  // entry in it (fileID)
  std::string picture;        // a DDS or PNG file, UTF-8 path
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
// A DDS picture gives its bytes after the first 128 as the record's pixel data, unchanged. A PNG
// picture (told by its signature) must have the size of the record it replaces; it is encoded to
// the record's DXT kind (DXT5 when height × width equals the record's pixel data size, else DXT1).
JobResult ImportReplacements(DialogOps& dlg, const std::vector<Replacement>& replacements);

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

// One way in which a DDS picture disagrees with the record it replaces.
struct PictureCheck {
  // The game would show garbage (another size or kind, too few pixel bytes, no DDS header, a
  // header longer than 128 bytes): the import asks before it writes. Otherwise only a note (extra
  // mipmap levels, bytes the game will not read).
  bool harmful = false;
  std::string text;
};

// What the game will make of the imported record, compared with the record it replaces. The
// rebuilt archive keeps the old record's header, so the game reads the new pixel data with the
// old size and format; every way in which the DDS file disagrees with that header gives one line.
// `dds_head` is the start of the DDS file (at least its first 128 bytes when it has them),
// `record_head` the first bytes of the exported record (up to 56) and `record_length` that
// file's length. Returns nothing when the DDS file matches.
std::vector<PictureCheck> CheckDdsAgainstRecord(ByteSpan dds_head, std::uint64_t dds_length,
                                                ByteSpan record_head, std::uint64_t record_length);

// Writes "res_grp_velmar.bin" beside the game's archive (control 1000): the archive with entry
// (1023, 1024) pointing at a new record made of the exported record's header and the pixel data
// of the picture (1004): a DDS file (everything after its 128-byte header) or a PNG of the
// texture's size, compressed to its DXT kind. Several replacements: ImportReplacements.
JobResult ImportWorker(DialogOps& dlg);

}  // namespace rv2k
