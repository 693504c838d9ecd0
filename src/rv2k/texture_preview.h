// The large preview of the texture browser: the selected texture at its own size or fitted to the
// pane, and the picture queued to replace it beside it, as the game will show it. The pictures are
// made on a worker thread (MakePreviewPictures) and shown on the GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/scrolwin.h>

#include "jobs/catalog.h"
#include "jobs/mod.h"
#include "picture/thumbnail.h"

namespace rv2k {

// The pictures of a preview, over the checkerboard; an error text where one cannot be made.
struct PreviewPictures {
  Thumbnail old_picture;  // the texture, read straight from the archive
  std::string old_error;
  bool has_mod = false;  // the mod replaces it: its replacement, from the rebuilt archive
  Thumbnail mod_picture;
  std::string mod_error;
  bool has_new = false;   // a picture is queued for it
  Thumbnail new_picture;  // a DDS picture's pixel data as the texture's, or a PNG as it is
  std::string new_error;
};

// The replacement the mod holds for a texture: its entry in the rebuilt archive; none where
// `rebuilt_utf8` is empty.
struct ModPicture {
  std::string rebuilt_utf8;
  ModEntry entry;
};

// Makes the pictures of `texture` of the archive; of its replacement in the mod, where there is one;
// and unless `picture_utf8` is empty, of the picture queued for it. `wanted` is asked between them:
// false stops early (a later selection came).
PreviewPictures MakePreviewPictures(const std::string& archive_utf8, const TextureRow& texture,
                                    const ModPicture& mod, const std::string& picture_utf8,
                                    const std::function<bool()>& wanted);

// An RGB picture as a toolkit image; an empty image for an empty picture.
wxImage ImageOfRgb(const Thumbnail& picture);

class TexturePreview : public wxScrolledWindow {
 public:
  struct Picture {
    wxImage image;
    wxString caption;
    wxString error;  // shown in place of an image that could not be made
    wxBitmap shown;
    int cell = 0;  // the width of its place in the pane
  };

  TexturePreview(wxWindow* parent, int id);

  // No picture: the note in the middle.
  void Clear(const wxString& note);
  // The pictures side by side, each under its caption.
  void Set(std::vector<Picture> pictures);
  void SetActualSize(bool actual);
  std::size_t PictureCount() const { return pictures_.size(); }

 private:
  int Gap() const { return FromDIP(8); }
  int CaptionHeight() const { return GetCharHeight() + FromDIP(4); }
  // Makes the bitmaps shown: at their own size, or scaled to share the pane. Each picture has a
  // cell of its own, with its caption above it.
  void Place();
  void OnPaint(wxPaintEvent& event);

  std::vector<Picture> pictures_;
  wxString note_;
  bool actual_ = false;
};

}  // namespace rv2k
