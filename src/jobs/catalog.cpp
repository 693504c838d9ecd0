#include "jobs/catalog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/lwc_codec.h"
#include "jobs/archive_io.h"
#include "jobs/platform.h"

namespace rv2k {

namespace {

const char* KindName(DxtKind kind) {
  return kind == DxtKind::dxt5 ? "DXT5" : "DXT1";
}

std::string HtmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Percent-encodes what a URL path must not hold raw; UTF-8 bytes stay as they are.
std::string UrlPath(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '%' || c == '#' || c == '?' || c == ' ' || c == '"' || c == '<' || c == '>' || c == '&' ||
        c == '\\' || c < 0x20) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void SortForIndex(std::vector<TextureRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const TextureRow& a, const TextureRow& b) {
    const bool pa = IsPortraitBlock(a.block), pb = IsPortraitBlock(b.block);
    if (pa != pb) return pa;
    if (a.block != b.block) return a.block < b.block;
    return a.entry < b.entry;
  });
}

std::string CatalogCsv(const std::vector<TextureRow>& rows) {
  std::string out = "block,entry,width,height,kind,entry_size,unpacked_size,record_size,dds,png\n";
  for (const auto& r : rows) {
    out += std::to_string(r.block) + "," + std::to_string(r.entry) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height) + "," + KindName(r.kind) + "," + std::to_string(r.entry_size) + "," +
           std::to_string(r.unpacked_size) + "," + std::to_string(r.record_size) + "," + CsvField(r.dds) +
           "," + CsvField(r.png) + "\n";
  }
  return out;
}

std::string CatalogJson(const std::vector<TextureRow>& rows) {
  std::string out = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    out += i ? ",\n " : "\n ";
    out += "{\"block\": " + std::to_string(r.block) + ", \"entry\": " + std::to_string(r.entry) +
           ", \"width\": " + std::to_string(r.width) + ", \"height\": " + std::to_string(r.height) +
           ", \"kind\": \"" + KindName(r.kind) + "\", \"entry_size\": " + std::to_string(r.entry_size) +
           ", \"unpacked_size\": " + std::to_string(r.unpacked_size) +
           ", \"record_size\": " + std::to_string(r.record_size) + "}";
  }
  return out + (rows.empty() ? "]\n" : "\n]\n");
}

std::string CatalogText(const std::vector<TextureRow>& rows) {
  std::string out = "block  entry   width  height  kind  entry_size  unpacked_size\n";
  char line[128];
  for (const auto& r : rows) {
    std::snprintf(line, sizeof line, "%5u  %5u  %6u  %6u  %s  %10u  %13u\n", r.block, r.entry, r.width,
                  r.height, KindName(r.kind), r.entry_size, r.unpacked_size);
    out += line;
  }
  return out;
}

std::string CatalogHtml(const std::vector<TextureRow>& rows) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n"
      "<title>TAMRIN 贴图索引</title>\n<style>\n"
      "body{font-family:sans-serif;margin:1em}h2{margin-top:1.5em;border-bottom:1px solid #ccc}\n"
      ".grid{display:flex;flex-wrap:wrap;gap:10px}\n"
      ".tex{width:150px;font-size:12px;text-align:center;border:1px solid #ddd;padding:4px}\n"
      ".tex img{max-width:128px;max-height:128px;image-rendering:pixelated;"
      "background:repeating-conic-gradient(#ccc 0 25%,#fff 0 50%) 0 0/16px 16px}\n"
      ".none{display:inline-block;width:128px;height:64px;line-height:64px;background:#eee;color:#888}\n"
      "</style></head><body>\n<h1>TAMRIN 贴图索引</h1>\n<p>" +
      std::to_string(rows.size()) + " 张贴图。目录的ID = 链接块号，文件的ID = 条目号。</p>\n";
  std::uint32_t current = ~0u;
  for (const auto& r : rows) {
    if (r.block != current) {
      if (current != ~0u) out += "</div>\n";
      current = r.block;
      out += "<h2 id=\"block" + std::to_string(r.block) + "\">目录 " + std::to_string(r.block) +
             (IsPortraitBlock(r.block) ? " 人物头像" : "") + "</h2>\n<div class=\"grid\">\n";
    }
    out += "<div class=\"tex\">";
    const std::string link = r.png.empty() ? r.dds : r.png;
    if (!r.png.empty()) {
      out += "<a href=\"" + HtmlEscape(UrlPath(link)) + "\"><img loading=\"lazy\" src=\"" +
             HtmlEscape(UrlPath(r.png)) + "\" alt=\"\"></a>";
    } else {
      out += "<span class=\"none\">无预览</span>";
    }
    out += "<br>" + std::to_string(r.block) + " / " + std::to_string(r.entry) + "<br>" +
           std::to_string(r.width) + " × " + std::to_string(r.height) + " " + KindName(r.kind) + "<br>" +
           std::to_string(r.entry_size) + " → " + std::to_string(r.unpacked_size) + " B";
    if (!r.dds.empty()) out += "<br><a href=\"" + HtmlEscape(UrlPath(r.dds)) + "\">DDS</a>";
    out += "</div>\n";
  }
  if (current != ~0u) out += "</div>\n";
  return out + "</body></html>\n";
}

bool ListArchive(const std::filesystem::path& archive_path, std::vector<TextureRow>& rows,
                 std::vector<std::string>& problems, std::string& error) {
  File archive;
  std::int64_t length = -1;
  if (archive.OpenRead(archive_path)) length = archive.Length();
  std::vector<std::uint8_t> head(ARCHIVE_HEADER_SIZE);
  InfoTable info_table;
  if (length < 0 || !archive.ReadExact(head.data(), head.size()) ||
      ParseInfoTable(ByteSpan(head), info_table) != LayoutStatus::ok) {
    error = archive.error().empty() ? std::string("shorter than its 408-byte header") : archive.error();
    return false;
  }
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::mutex mu;
  for (std::uint32_t n = 0; n < INFO_TABLE_ROWS; ++n) {
    const InfoRow row = info_table[n];
    if (row.size == 0) continue;
    if (CheckBlockInArchive(row, static_cast<std::uint64_t>(length)) != LayoutStatus::ok) {
      problems.push_back("block " + std::to_string(n) + ": " + Describe(LayoutStatus::block_outside_file));
      continue;
    }
    std::vector<std::uint8_t> block;
    if (!LoadLinkBlock(archive, row, block)) {
      error = archive.error();
      return false;
    }
    const LinkBlockView view{ByteSpan(block)};
    if (!view.HasLinkMagic()) continue;
    std::vector<std::pair<std::uint32_t, EntryRow>> work;
    for (std::uint32_t e = 0; e < view.RowsPresent(); ++e) {
      EntryRow entry;
      if (view.Entry(e, entry) == LayoutStatus::ok && view.IsLwcCandidate(entry)) work.emplace_back(e, entry);
    }
    std::atomic<std::size_t> next{0};
    auto run = [&] {
      for (std::size_t i; (i = next++) < work.size();) {
        const auto [e, entry] = work[i];
        const DecodedEntry d = DecodeEntryAlone(view.EntryData(entry));
        std::lock_guard lock(mu);
        const std::string where = "block " + std::to_string(n) + " entry " + std::to_string(e) + ": ";
        if (d.status != LwcStatus::ok) {
          problems.push_back(where + Describe(d.status));
          continue;
        }
        if (d.unpacked == 0) continue;
        TextureRecordInfo info;
        if (LayoutStatus ls = ParseTextureRecord(d.record(), info); ls != LayoutStatus::ok) {
          problems.push_back(where + Describe(ls));
          continue;
        }
        rows.push_back(
            {n, e, info.width, info.height, info.kind, entry.size, d.unpacked, info.record_size, {}, {}});
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
    for (auto& t : pool) t.join();
  }
  SortForIndex(rows);
  return true;
}

}  // namespace rv2k
