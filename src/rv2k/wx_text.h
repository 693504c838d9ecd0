// Text between the program's UTF-8 strings and the toolkit's wxString.
#pragma once

#include <string>

#include <wx/string.h>

namespace rv2k {

// The sources are UTF-8; wxString's own conversion from char* follows the C locale.
inline wxString U8(const char* text) {
  return wxString::FromUTF8(text);
}
inline wxString U8(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}

}  // namespace rv2k
