/*
 * Makes the old, mod and queued pictures of a texture as plain RGB data, and shows pictures side
 * by side in a scrolled window. MakePreviewPictures touches no window; ImageOfRgb turns a result
 * into the wxImage that a Picture holds. Place derives each bitmap and cell width from the images,
 * the pane size and `actual_`, and OnPaint draws what Place left. Place therefore has to run after
 * a change to `pictures_` or `actual_`, before the repaint.
 */
#include "rv2k/texture_preview.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "archive/dds_header.h"
#include "jobs/archive_io.h"
#include "jobs/messages.h"
#include "jobs/paths.h"
#include "jobs/platform.h"
#include "jobs/user_picture_file.h"
#include "picture/dxt_decoder.h"
#include "picture/png_codec.h"

namespace rv2k {

wxImage ImageOfRgb(const Thumbnail& picture) {
  if (picture.width == 0 || picture.height == 0) return wxImage();
  // `false` leaves the pixels uncleared, as the copy below fills them. `rgb` must hold exactly
  // width * height * 3 bytes, since wxImage allocates that much and the copy goes by the size of
  // `rgb`.
  wxImage image(static_cast<int>(picture.width), static_cast<int>(picture.height), false);
  std::memcpy(image.GetData(), picture.rgb.data(), picture.rgb.size());
  return image;
}

namespace {

// A texture record's picture, over the checkerboard; false with `error`.
bool RecordPicture(ByteSpan record, Thumbnail& picture, std::string& error) {
  TextureRecordInfo info;
  RgbaImage image;
  if (ParseTextureRecord(record, info) != LayoutStatus::ok) {
    error = msg::NOT_A_TEXTURE;
    return false;
  }
  if (!DecodeDxt(info.pixels, info.width, info.height, info.kind, image, error)) return false;
  picture = OverCheckerboard(image);
  return true;
}

}  // namespace

// A failure is kept in that picture's own error text and does not stop the others. On an early
// stop the result holds what was made so far, and the later `has_` flags stay false.
PreviewPictures MakePreviewPictures(const std::string& archive_utf8, const TextureRow& texture,
                                    const ModPicture& mod, const std::string& picture_utf8,
                                    const std::function<bool()>& wanted) {
  PreviewPictures out;
  if (!wanted()) return out;
  std::string why;
  DecodedEntry entry;
  if (!DecodeArchiveEntry(PathFromUtf8(archive_utf8), texture.block, texture.entry, entry, why) ||
      !RecordPicture(entry.record(), out.old_picture, why)) {
    out.old_error = why;
  }
  if (!mod.rebuilt_utf8.empty() && wanted()) {
    out.has_mod = true;
    std::vector<std::uint8_t> record;
    if (!ReadModRecord(PathFromUtf8(mod.rebuilt_utf8), mod.entry, record, why) ||
        !RecordPicture(ByteSpan(record), out.mod_picture, why)) {
      out.mod_error = why;
    }
  }
  if (picture_utf8.empty() || !wanted()) return out;
  out.has_new = true;
  // What the game will show in place of the texture.
  RgbaImage replacement;
  if (GamePicture(picture_utf8, texture.width, texture.height, texture.kind, replacement, why)) {
    out.new_picture = OverCheckerboard(replacement);
  } else {
    out.new_error = why;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

TexturePreview::TexturePreview(wxWindow* parent, int id)
    : wxScrolledWindow(parent, id, wxDefaultPosition, wxDefaultSize,
                       wxHSCROLL | wxVSCROLL | wxBORDER_THEME | wxFULL_REPAINT_ON_RESIZE) {
  // wxAutoBufferedPaintDC requires this style; OnPaint then clears the whole background itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetScrollRate(16, 16);
  Bind(wxEVT_PAINT, &TexturePreview::OnPaint, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    // Only fitted pictures depend on the pane's size; at actual size the bitmaps and cells stay
    // valid.
    if (!actual_) Place();
    Refresh();
  });
}

void TexturePreview::Clear(const wxString& note) {
  pictures_.clear();
  note_ = note;
  Place();
  Refresh();
}

void TexturePreview::Set(std::vector<Picture> pictures) {
  pictures_ = std::move(pictures);
  note_.clear();
  Place();
  Refresh();
}

void TexturePreview::SetActualSize(bool actual) {
  actual_ = actual;
  Place();
  Refresh();
}

void TexturePreview::Place() {
  const wxSize client = GetClientSize();
  const int n = static_cast<int>(pictures_.size());
  // n cells have n + 1 gaps around them: with a gap of 8, a pane 616 wide gives two pictures (616
  // - 24) / 2 = 296 each. The floor of 16 keeps the scale positive in a tiny pane.
  const int room_w = n > 0 ? std::max(16, (client.x - (n + 1) * Gap()) / n) : 16;
  const int room_h = std::max(16, client.y - CaptionHeight() - 2 * Gap());
  int total_width = Gap();
  int tallest = 0;
  for (Picture& p : pictures_) {
    p.shown = wxBitmap();
    int w = 0;
    int h = 0;
    if (p.image.IsOk()) {
      w = p.image.GetWidth();
      h = p.image.GetHeight();
      if (!actual_) {
        // The smaller ratio keeps the proportions and fits both sides: 512 x 256 in a room of 296
        // x 364 scales by 0.578 to 296 x 148. At least 1 pixel is kept, as a very thin picture
        // could round down to 0.
        const double scale = std::min(static_cast<double>(room_w) / w, static_cast<double>(room_h) / h);
        w = std::max(1, static_cast<int>(w * scale));
        h = std::max(1, static_cast<int>(h * scale));
      }
      if (w == p.image.GetWidth() && h == p.image.GetHeight()) {
        p.shown = wxBitmap(p.image);
      } else {
        // Pixels stay sharp when enlarged; a smaller picture is averaged.
        const bool larger = w > p.image.GetWidth();
        p.shown = wxBitmap(p.image.Scale(w, h, larger ? wxIMAGE_QUALITY_NEAREST : wxIMAGE_QUALITY_HIGH));
      }
    }
    // At actual size the cell also has room for the whole caption, and for an error text where
    // there is no image.
    p.cell = actual_ ? std::max({w, GetTextExtent(p.caption).x, FromDIP(160)}) : room_w;
    total_width += p.cell + Gap();
    tallest = std::max(tallest, h);
  }
  if (actual_) {
    SetVirtualSize(total_width, tallest + CaptionHeight() + 2 * Gap());
  } else {
    // A virtual size equal to the pane leaves nothing to scroll; the view goes back to the origin
    // in case it was scrolled at actual size.
    SetVirtualSize(client);
    Scroll(0, 0);
  }
}

void TexturePreview::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  // Shifts the origin by the scroll position, so the drawing below uses virtual coordinates.
  PrepareDC(dc);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  dc.Clear();
  dc.SetFont(GetFont());
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  if (pictures_.empty()) {
    const wxSize extent = dc.GetTextExtent(note_);
    const wxSize client = GetClientSize();
    dc.DrawText(note_, std::max(0, (client.x - extent.x) / 2), std::max(0, (client.y - extent.y) / 2));
    return;
  }
  int x = Gap();
  for (const Picture& p : pictures_) {
    dc.DrawText(wxControl::Ellipsize(p.caption, dc, wxELLIPSIZE_END, p.cell), x, Gap() / 2);
    const int y = Gap() / 2 + CaptionHeight();
    if (p.shown.IsOk()) {
      dc.DrawBitmap(p.shown, x, y);
    } else {
      dc.DrawLabel(p.error, wxRect(x, y, p.cell, GetCharHeight() * 4), wxALIGN_LEFT | wxALIGN_TOP);
    }
    x += p.cell + Gap();
  }
}

}  // namespace rv2k
