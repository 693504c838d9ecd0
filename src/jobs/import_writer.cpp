#include "jobs/import_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "jobs/manifest.h"
#include "jobs/messages.h"
#include "jobs/owned_files.h"
#include "jobs/rebuilt_pair.h"

namespace rv2k {

namespace {

constexpr std::size_t VERIFY_CHUNK = std::size_t{256} << 10;  // records are read back in pieces

std::function<void(const fs::path&)>& WrittenHook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

// Writes the rebuilt archive to its temporary file and the last new record to the staging file,
// checks the archive as it lies on disk, then moves it into place. Removes what it wrote when it
// does not finish.
class Writer {
 public:
  Writer(DialogOps& dlg, ImportPlan& plan) : dlg_(dlg), plan_(plan) {}

  WriteEnd Run() {
    WriteEnd end = WriteEnd::failed;
    try {
      end = Write();
    } catch (const std::bad_alloc&) {
      dlg_.ShowMessage(std::string(msg::OUT_OF_MEMORY) + "\n" + PathToUtf8(plan_.output));
    } catch (...) {
      Discard();  // no temporary file outlives the import, whatever ended it
      throw;
    }
    Discard();
    return end;
  }

 private:
  WriteEnd Write() {
    // The pictures were checked (and the question answered) on what they held then: one that has
    // been saved again since is not written unchecked.
    if (const WriteEnd end = CheckPicturesUnchanged(); end != WriteEnd::done) return end;
    // The entries the work tree lacked, as the export writes them, before the rebuilt archive.
    for (const PlannedExtract& x : plan_.extracts) {
      if (const WriteEnd end = WriteExtract(x); end != WriteEnd::done) return end;
    }
    if (!out_.CreateTemp(plan_.output, plan_.temp)) {
      dlg_.ShowMessage(msg::WithDetail(msg::RES_PK_NOT_WRITABLE, PathToUtf8(plan_.temp), out_.error()));
      return WriteEnd::failed;
    }
    temp_created_ = true;
    dlg_.SetJobProgress(0, plan_.total_length);

    // The archive, stretch by stretch around the replaced rows.
    std::uint64_t pos = 0;
    for (auto it = plan_.patched.begin(); it != plan_.patched.end();) {
      if (const WriteEnd end = CopyArchive(pos, it->first); end != WriteEnd::done) return end;
      std::vector<std::uint8_t> run;
      pos = it->first;
      for (; it != plan_.patched.end() && it->first == pos + run.size(); ++it) run.push_back(it->second);
      if (!out_.Write(run.data(), run.size())) return WriteFailed(plan_.temp, out_.error());
      Wrote(run.size());
      pos += run.size();
    }
    if (const WriteEnd end = CopyArchive(pos, plan_.archive.size()); end != WriteEnd::done) return end;

    // The earlier replacements that stay, as the earlier rebuilt archive holds them (checked while
    // planning), then the new records; the last new one to the staging file too.
    for (const KeptRecord& k : plan_.kept) {
      for (std::uint64_t at = 0; at < k.line.size;) {
        if (dlg_.StopRequested()) return Stopped();
        const std::size_t n = ChunkSize(k.line.size - at);
        std::string error;
        switch (CopyFileRange(plan_.earlier, k.source_at + at, n, out_, buffer_, error)) {
          case CopyStatus::ok:
            break;
          case CopyStatus::read_failed:
            return ReadFailed(plan_.output, error);
          case CopyStatus::write_failed:
            return WriteFailed(plan_.temp, error);
        }
        Wrote(n);
        at += n;
      }
    }
    // Closed before it is replaced: Windows replaces no file that is open.
    (void)plan_.earlier.Close();
    for (std::size_t i = 0; i < plan_.records.size(); ++i) {
      const bool last = i + 1 == plan_.records.size();
      if (last) {
        // A staging file of its own, put in place of 00.dat only when the import has succeeded.
        if (!staging_.CreateTemp(plan_.staging, plan_.staging_temp)) {
          return WriteFailed(plan_.staging_temp, staging_.error());
        }
        staging_created_ = true;
      }
      if (const WriteEnd end = WriteRecord(plan_.records[i], last); end != WriteEnd::done) return end;
    }

    if (staging_created_ && (!staging_.Sync() || !staging_.Close()))
      return WriteFailed(plan_.staging_temp, staging_.error());
    if (!out_.Sync()) return WriteFailed(plan_.temp, out_.error());
    if (!out_.Close()) return WriteFailed(plan_.temp, out_.error());
    (void)plan_.archive.Close();

    if (WrittenHook()) WrittenHook()(plan_.temp);
    if (const WriteEnd end = CheckWritten(); end != WriteEnd::done) return end;
    if (const WriteEnd end = CheckPicturesUnchanged(); end != WriteEnd::done) return end;
    if (const WriteEnd end = WriteManifest(); end != WriteEnd::done) return end;
    if (dlg_.StopRequested()) return Stopped();

    // The archive and its manifest change together (rebuilt_pair.h): the new manifest first becomes
    // the pending one, then the archive is put in place, then the manifest. An end between two of
    // these leaves a pair that the pending manifest or the old one describes.
    std::string error;
    const fs::path pending = PendingManifestPath(plan_.output);
    if (!ReplaceFile(manifest_temp_, pending, error)) {
      dlg_.ShowMessage(msg::WithDetail(msg::REPLACE_ERROR, PathToUtf8(pending), error));
      return WriteEnd::failed;
    }
    manifest_created_ = false;
    if (!ReplaceFile(plan_.temp, plan_.output, error)) {
      dlg_.ShowMessage(msg::WithDetail(msg::REPLACE_ERROR, PathToUtf8(plan_.output), error));
      std::string why;
      (void)RemoveOwnedFile(pending, {}, why);  // describes nothing: the archive stayed as it was
      return WriteEnd::failed;
    }
    temp_created_ = false;
    if (!ReplaceFile(pending, ManifestPath(plan_.output), error)) {
      // The pending manifest stays: it describes the archive now in place.
      dlg_.ShowMessage(
          msg::WithDetail(msg::MANIFEST_NOT_IN_PLACE, PathToUtf8(ManifestPath(plan_.output)), error));
      return WriteEnd::failed;
    }
    // The staging file only keeps a copy of the last new record: one that cannot follow is a note.
    if (!staging_created_ || ReplaceFile(plan_.staging_temp, plan_.staging, error)) {
      staging_created_ = false;
    } else {
      dlg_.Warn(msg::WithDetail(msg::REPLACE_ERROR, PathToUtf8(plan_.staging), error));
    }
    return WriteEnd::done;
  }

  // Writes the raw dump (when it was missing) and the record of an entry into the work tree, with
  // the names and bytes the export gives them. Each file is written whole under a temporary name
  // beside it and then put in place, so that none is ever left half-written; a link at the name is
  // replaced, never written through. What was put in place stays whatever ends the import: it is
  // what the export would have written.
  WriteEnd WriteExtract(const PlannedExtract& x) {
    if (dlg_.StopRequested()) return Stopped();
    const fs::path folder = BlockFolder(x.key.block);
    std::string why;
    // The work tree's folders are the jobs' own: a link in place of one is replaced, not followed.
    if (!MakeOwnedFolders(DriveD(), folder, why)) {
      dlg_.ShowMessage(std::string(msg::FOLDER_ERROR) + PathToUtf8(folder) + "\n" + why);
      return WriteEnd::failed;
    }
    // A record that stays while the new dump is written would sit beside a dump it does not come
    // from, were the import cut off in between: it goes first.
    if (x.dump && !RemoveOwnedFile(RecordFile(x.key.block, x.key.entry), plan_.keep, why)) {
      return WriteFailed(RecordFile(x.key.block, x.key.entry), why);
    }
    MemoryLimits pieces = CurrentMemoryLimits();
    pieces.whole_block = 0;  // only the entry is read
    BlockReader reader;
    if (reader.Open(plan_.archive, x.key.block, pieces) != BlockReadStatus::ok)
      return ReadFailed(plan_.archive_path, reader.error());

    if (x.dump) {
      const WriteEnd end = WriteWorkFile(EntryDump(x.key.block, x.key.entry), [&](File& f) {
        switch (reader.CopyTo(x.row.offset, x.row.size, f)) {
          case BlockReadStatus::ok:
            return WriteEnd::done;
          case BlockReadStatus::read_failed:
            return ReadFailed(plan_.archive_path, reader.error());
          case BlockReadStatus::write_failed:
            return WriteFailed(extract_temp_, reader.error());
          case BlockReadStatus::out_of_memory:
            break;
        }
        return WriteFailed(extract_temp_, msg::NotEnoughMemory(msg::FOR_COPYING));
      });
      if (end != WriteEnd::done) return end;
      dlg_.AddBytesWritten(x.row.size);
    }

    // Decoded again rather than held since the plan: it must be what was checked then.
    std::vector<std::uint8_t> bytes;
    if (!reader.Read(x.row.offset, x.stream_bytes, bytes))
      return ReadFailed(plan_.archive_path, reader.error());
    const DecodedEntry d = DecodeEntryAlone(ByteSpan(bytes));
    bytes = {};
    if (d.out_of_memory) {
      dlg_.ShowMessage(std::string(msg::OUT_OF_MEMORY) + "\n" + PathToUtf8(plan_.output));
      return WriteEnd::failed;
    }
    if (d.status != LwcStatus::ok || d.unpacked != x.unpacked || Crc32(0, d.record()) != x.crc32) {
      dlg_.ShowMessage(std::string(msg::ARCHIVE_CHANGED) + "\n" + PathToUtf8(plan_.archive_path));
      return WriteEnd::failed;
    }
    const WriteEnd end = WriteWorkFile(RecordFile(x.key.block, x.key.entry), [&](File& f) {
      return f.Write(d.record().data(), d.record().size()) ? WriteEnd::done
                                                           : WriteFailed(extract_temp_, f.error());
    });
    if (end == WriteEnd::done) dlg_.AddBytesWritten(x.unpacked);
    return end;
  }

  // Writes `target` through a temporary file of its own (extract_temp_), which `fill` fills; on disk
  // and closed, it is moved over the name.
  template <typename Fill>
  WriteEnd WriteWorkFile(const fs::path& target, Fill fill) {
    File f;
    if (!f.CreateTemp(target, extract_temp_)) return WriteFailed(target, f.error());
    extract_created_ = true;
    if (const WriteEnd end = fill(f); end != WriteEnd::done) return end;
    if (!f.Sync() || !f.Close()) return WriteFailed(extract_temp_, f.error());
    std::string error;
    if (!ReplaceFile(extract_temp_, target, error)) {
      dlg_.ShowMessage(msg::WithDetail(msg::REPLACE_ERROR, PathToUtf8(target), error));
      return WriteEnd::failed;
    }
    extract_created_ = false;
    return WriteEnd::done;
  }

  // The manifest of the rebuilt archive, beside it under a temporary name until the archive is in
  // place: which record was appended for which entry, and the CRC of each as it was read back.
  WriteEnd WriteManifest() {
    Manifest m;
    m.game_length = plan_.archive.size();
    m.rebuilt_length = plan_.total_length;
    for (const KeptRecord& k : plan_.kept) m.records.push_back(k.line);
    for (const PlannedRecord& r : plan_.records) {
      m.records.push_back({r.key, r.row_at, r.record_at, r.new_dds_size, r.crc32, PathToUtf8(r.picture_path),
                           true, r.original_size, r.original_crc32, plan_.time});
    }
    const std::string text = FormatManifest(m);
    File f;
    if (!f.CreateTemp(ManifestPath(plan_.output), manifest_temp_))
      return WriteFailed(manifest_temp_, f.error());
    manifest_created_ = true;
    if (!f.Write(text.data(), text.size()) || !f.Sync() || !f.Close()) {
      return WriteFailed(manifest_temp_, f.error());
    }
    return WriteEnd::done;
  }

  // Copies the game's archive from `from` to `to` into the rebuilt one, in pieces; a piece that has
  // reached the system starts on its way to disk at once, so the sync at the end waits less.
  WriteEnd CopyArchive(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t pos = from; pos < to;) {
      if (dlg_.StopRequested()) return Stopped();
      const std::size_t n = ChunkSize(to - pos);
      std::string error;
      switch (CopyFileRange(plan_.archive.file(), pos, n, out_, buffer_, error)) {
        case CopyStatus::ok:
          break;
        case CopyStatus::read_failed:
          return ReadFailed(plan_.archive_path, error);
        case CopyStatus::write_failed:
          return WriteFailed(plan_.temp, error);
      }
      out_.StartWriteback(pos, n);
      Wrote(n);
      pos += n;
    }
    return WriteEnd::done;
  }

  WriteEnd WriteRecord(const PlannedRecord& r, bool to_staging) {
    if (to_staging && !staging_.Write(r.new_dds_head.data(), r.new_dds_head.size())) {
      return WriteFailed(plan_.staging_temp, staging_.error());
    }
    if (!out_.Write(r.new_dds_head.data(), r.new_dds_head.size()))
      return WriteFailed(plan_.temp, out_.error());
    Wrote(r.new_dds_head.size());

    // The pixel data: a DDS picture's bytes after its header, or a PNG picture's as it was encoded
    // into its temporary file.
    File source;
    const fs::path& from = PixelSource(r);
    if (!source.OpenRead(from)) return ReadFailed(from, source.error());
    if (!r.png && !(source.Stamp() == r.picture_stamp)) return PictureChanged(r);
    const std::uint64_t first = PixelsAt(r);
    const std::uint64_t end = first + (r.new_dds_size - RECORD_HEADER_SIZE);
    for (std::uint64_t at = first; at < end;) {
      if (dlg_.StopRequested()) return Stopped();
      const std::size_t n = ChunkSize(end - at);
      std::string error;
      if (to_staging) {
        const CopyStatus status = CopyFileRange(source, at, n, staging_, buffer_, error);
        if (status == CopyStatus::read_failed) return ReadFailed(from, error);
        if (status == CopyStatus::write_failed) return WriteFailed(plan_.staging_temp, error);
      }
      const CopyStatus status = CopyFileRange(source, at, n, out_, buffer_, error);
      if (status == CopyStatus::read_failed) return ReadFailed(from, error);
      if (status == CopyStatus::write_failed) return WriteFailed(plan_.temp, error);
      Wrote(n);
      at += n;
    }
    return WriteEnd::done;
  }

  // The file a record's pixel data is taken from, and where in it they start.
  static const fs::path& PixelSource(const PlannedRecord& r) { return r.png ? r.encoded : r.picture_path; }
  static std::uint64_t PixelsAt(const PlannedRecord& r) { return r.png ? 0 : r.pixels_at; }

  // Reads the rebuilt archive back from its file and compares what must have changed or been
  // added: its length, the archive header with info_table, every replaced row and every new record.
  WriteEnd CheckWritten() {
    std::vector<std::string> problems;
    File in;
    if (!in.OpenRead(plan_.temp)) return ReadFailed(plan_.temp, in.error());
    const std::int64_t length = in.Length();
    if (length < 0) return ReadFailed(plan_.temp, in.error());
    if (static_cast<std::uint64_t>(length) != plan_.total_length) {
      problems.push_back(msg::RebuiltLengthWrong(static_cast<std::uint64_t>(length), plan_.total_length));
    }

    std::array<std::uint8_t, ARCHIVE_HEADER_SIZE> head{};
    const auto& game_head = plan_.archive.head();
    if (!in.Seek(0) || in.Read(head.data(), head.size()) != head.size() || head != game_head) {
      problems.push_back(std::string(msg::REBUILT_HEAD_DIFFERS) +
                         FirstDifference(head.data(), game_head.data(), head.size(), 0));
    }

    for (const PlannedRecord& r : plan_.records) {
      std::array<std::uint8_t, ENTRY_ROW_SIZE> want{};
      for (std::uint64_t i = 0; i < ENTRY_ROW_SIZE; ++i) want[i] = plan_.patched.at(r.row_at + i);
      std::array<std::uint8_t, ENTRY_ROW_SIZE> got{};
      if (!in.Seek(r.row_at) || in.Read(got.data(), got.size()) != got.size() || got != want) {
        problems.push_back(msg::RebuiltRowWrong(r.key.block, r.key.entry, r.row_at, LoadLe32(want.data()),
                                                LoadLe32(want.data() + 4), LoadLe32(got.data()),
                                                LoadLe32(got.data() + 4)));
      }
    }

    // The kept records: their rows, and their bytes by their CRC-32.
    std::vector<std::uint8_t> buffer;
    for (const KeptRecord& k : plan_.kept) {
      std::array<std::uint8_t, ENTRY_ROW_SIZE> want{};
      for (std::uint64_t i = 0; i < ENTRY_ROW_SIZE; ++i) want[i] = plan_.patched.at(k.row_at + i);
      std::array<std::uint8_t, ENTRY_ROW_SIZE> got{};
      if (!in.Seek(k.row_at) || in.Read(got.data(), got.size()) != got.size() || got != want) {
        problems.push_back(msg::RebuiltRowWrong(k.line.key.block, k.line.key.entry, k.row_at,
                                                LoadLe32(want.data()), LoadLe32(want.data() + 4),
                                                LoadLe32(got.data()), LoadLe32(got.data() + 4)));
      }
      std::uint32_t crc = 0;
      if (!CrcOfRange(in, k.line.record_at, k.line.size, buffer, crc) || crc != k.line.crc32) {
        problems.push_back(msg::RebuiltRecordWrong(k.line.key.block, k.line.key.entry, k.line.record_at,
                                                   msg::KEPT_RECORD_CRC_WRONG));
      }
    }

    for (PlannedRecord& r : plan_.records) {
      std::string problem;
      if (!CheckRecord(in, r, problem)) return WriteEnd::failed;
      if (!problem.empty()) {
        problems.push_back(msg::RebuiltRecordWrong(r.key.block, r.key.entry, r.record_at, problem));
      }
    }

    if (problems.empty()) return WriteEnd::done;
    std::string text = msg::VERIFY_ERROR;
    for (const std::string& p : problems) text += "\n" + p;
    dlg_.ShowMessage(text);
    return WriteEnd::failed;
  }

  // Compares the record of `r` in the rebuilt archive with its header and its source, re-read.
  // Returns false when a source cannot be read (the message has been shown); `problem` says how the
  // record differs, if it does.
  bool CheckRecord(File& in, PlannedRecord& r, std::string& problem) {
    std::array<std::uint8_t, RECORD_HEADER_SIZE> head{};
    if (!in.Seek(r.record_at)) {
      ReadFailed(plan_.temp, in.error());
      return false;
    }
    if (const std::size_t read = in.Read(head.data(), head.size()); read != head.size()) {
      problem = msg::EndedEarlyAt(r.record_at + read);
      return true;
    }
    if (head != r.new_dds_head) {
      problem = msg::RECORD_HEAD_DIFFERS +
                FirstDifference(head.data(), r.new_dds_head.data(), head.size(), r.record_at);
      return true;
    }
    r.crc32 = Crc32(0, ByteSpan(head));
    std::vector<std::uint8_t> got(VERIFY_CHUNK);
    std::vector<std::uint8_t> want(VERIFY_CHUNK);
    File source;
    const fs::path& from = PixelSource(r);
    if (!source.OpenRead(from) || !source.Seek(PixelsAt(r))) {
      ReadFailed(from, source.error());
      return false;
    }
    // A PNG picture's kept data is checked against what was encoded, as it is compared.
    std::uint32_t encoded_crc = 0;
    const std::uint64_t pixels = r.new_dds_size - RECORD_HEADER_SIZE;
    for (std::uint64_t at = 0; at < pixels;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(pixels - at, VERIFY_CHUNK));
      if (!source.ReadExact(want.data(), n)) {
        ReadFailed(from, source.error());
        return false;
      }
      const std::uint64_t pos = r.record_at + RECORD_HEADER_SIZE + at;
      if (const std::size_t read = in.Read(got.data(), n); read != n) {
        problem = msg::EndedEarlyAt(pos + read);
        return true;
      }
      if (std::memcmp(got.data(), want.data(), n) != 0) {
        problem = std::string(r.png ? msg::PIXELS_DIFFER_FROM_PNG : msg::PIXELS_DIFFER_FROM_DDS) +
                  FirstDifference(got.data(), want.data(), n, pos);
        return true;
      }
      r.crc32 = Crc32(r.crc32, ByteSpan(got.data(), n));
      if (r.png) encoded_crc = Crc32(encoded_crc, ByteSpan(want.data(), n));
      at += n;
    }
    if (r.png && (r.encoded_length != pixels || encoded_crc != r.encoded_crc32)) {
      problem = msg::ENCODED_PNG_CHANGED;
    }
    return true;
  }

  // `n` more bytes of the rebuilt archive are written: the rate and the whole job's progress.
  void Wrote(std::uint64_t n) {
    dlg_.AddBytesWritten(n);
    written_ += n;
    dlg_.SetJobProgress(written_, plan_.total_length);
  }

  // Where two stretches first differ; `base` is the offset of their first byte in the archive.
  static std::string FirstDifference(const std::uint8_t* got, const std::uint8_t* want, std::size_t n,
                                     std::uint64_t base) {
    const std::size_t i = static_cast<std::size_t>(std::mismatch(got, got + n, want).first - got);
    return msg::FirstDifference(i == n ? std::nullopt : std::optional<std::uint64_t>(base + i));
  }

  static std::size_t ChunkSize(std::uint64_t left) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, IMPORT_COPY_CHUNK));
  }

  WriteEnd CheckPicturesUnchanged() {
    for (const PlannedRecord& r : plan_.records) {
      if (r.png) continue;  // encoded while it was checked: its pixels are kept in a file of the import's
      File dds;
      if (!dds.OpenRead(r.picture_path)) return ReadFailed(r.picture_path, dds.error());
      if (!(dds.Stamp() == r.picture_stamp)) return PictureChanged(r);
    }
    return WriteEnd::done;
  }

  WriteEnd PictureChanged(const PlannedRecord& r) {
    dlg_.ShowMessage(std::string(msg::PICTURE_CHANGED) + "\n" + PathToUtf8(r.picture_path));
    return WriteEnd::failed;
  }

  WriteEnd ReadFailed(const fs::path& path, const std::string& error) {
    dlg_.ShowMessage(msg::WithDetail(msg::READ_ERROR, PathToUtf8(path), error));
    return WriteEnd::failed;
  }

  WriteEnd WriteFailed(const fs::path& path, const std::string& error) {
    dlg_.ShowMessage(msg::WithDetail(msg::WRITE_ERROR, PathToUtf8(path), error));
    return WriteEnd::failed;
  }

  WriteEnd Stopped() {
    dlg_.Warn(msg::ImportStopped(PathToUtf8(plan_.output)));
    return WriteEnd::stopped;
  }

  // Closes and removes the temporary files that were not put in place: an import that did not
  // finish leaves the earlier rebuilt archive and the earlier 00.dat as they were.
  void Discard() {
    (void)out_.Close();
    (void)staging_.Close();
    std::error_code ec;
    if (temp_created_ && !fs::remove(plan_.temp, ec) && ec) {
      dlg_.Warn(msg::WithDetail(msg::CANNOT_REMOVE_TEMP, PathToUtf8(plan_.temp), msg::SystemReason(ec)));
    }
    if (manifest_created_ && !fs::remove(manifest_temp_, ec) && ec) {
      dlg_.Warn(msg::WithDetail(msg::CANNOT_REMOVE_TEMP, PathToUtf8(manifest_temp_), msg::SystemReason(ec)));
    }
    if (extract_created_ && !fs::remove(extract_temp_, ec) && ec) {
      dlg_.Warn(msg::WithDetail(msg::CANNOT_REMOVE_TEMP, PathToUtf8(extract_temp_), msg::SystemReason(ec)));
    }
    if (staging_created_ && !fs::remove(plan_.staging_temp, ec) && ec) {
      dlg_.Warn(
          msg::WithDetail(msg::CANNOT_REMOVE_TEMP, PathToUtf8(plan_.staging_temp), msg::SystemReason(ec)));
    }
    for (const auto& [path, why] : plan_.temps.Remove()) {
      dlg_.Warn(msg::WithDetail(msg::CANNOT_REMOVE_TEMP, PathToUtf8(path), why));
    }
  }

  DialogOps& dlg_;
  ImportPlan& plan_;
  std::vector<std::uint8_t> buffer_;  // only taken where the system cannot copy between the files
  File out_;
  std::uint64_t written_ = 0;  // bytes of out_
  File staging_;
  bool temp_created_ = false;
  fs::path manifest_temp_;
  bool manifest_created_ = false;
  bool staging_created_ = false;
  fs::path extract_temp_;  // a work-tree file of an extracted entry while it is written
  bool extract_created_ = false;
};

}  // namespace

WriteEnd WriteImport(DialogOps& dlg, ImportPlan& plan) {
  return Writer(dlg, plan).Run();
}

void SetImportWrittenHookForTesting(std::function<void(const std::filesystem::path& temp)> hook) {
  WrittenHook() = std::move(hook);
}

}  // namespace rv2k
