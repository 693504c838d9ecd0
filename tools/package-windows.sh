#!/usr/bin/env bash
# Packs the Windows build into BUILD_DIR/rv2k-windows-x64.zip:
#   rv2k/rv2k.exe                 the program (symbols stripped)
#   rv2k/README.txt               packaging/windows/README.txt, UTF-8 with BOM and CRLF for Notepad;
#                                 its dialog paragraphs only when the build has the dialog
#   rv2k/licenses/<name>/...      the licence of every library linked into rv2k.exe
# Usage: tools/package-windows.sh BUILD_DIR      (the 'windows' preset's folder, e.g. build/windows)
#
# Before zipping it checks that rv2k.exe is a 64-bit Windows program that loads no DLL but Windows'
# own (a libstdc++-6.dll, libwinpthread-1.dll or zlib1.dll would be missing on the user's machine)
# and carries the manifest that makes UTF-8 its code page. The libraries linked in are read from the
# build's link line: each must have its licence under share/licenses of the libraries' prefix
# (RV2K_WINDOWS_PREFIX) or of wxWidgets' (RV2K_WINDOWS_WX_PREFIX), as tools/setup-windows.sh leaves
# them; both default to the values the build was configured with.
# The zip is reproducible: fixed order, modes and times (SOURCE_DATE_EPOCH, else the last commit's
# time), no extra attributes. Needs zip (Debian package zip) and mingw-w64's binutils.
set -euo pipefail

die() { echo "package-windows: $*" >&2; exit 1; }
[ $# -eq 1 ] || die "usage: tools/package-windows.sh BUILD_DIR"
build=$(cd "$1" 2>/dev/null && pwd) || die "no build folder $1"
repo=$(cd "$(dirname "$0")/.." && pwd)
host=x86_64-w64-mingw32
exe=$build/src/cli/rv2k.exe
out=$build/rv2k-windows-x64.zip

command -v zip >/dev/null || die "zip is missing: apt-get install zip"
command -v $host-objdump >/dev/null || die "$host-objdump is missing: run tools/setup-windows.sh"
[ -f "$exe" ] || die "no $exe: build the 'windows' preset first (target rv2k)"
[ -f "$build/CMakeCache.txt" ] && [ -f "$build/build.ninja" ] ||
  die "$build is not a configured 'windows' preset build (no CMakeCache.txt or build.ninja)"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" | head -n1; }
lib_prefix=${RV2K_WINDOWS_PREFIX:-$(cache_value RV2K_WINDOWS_PREFIX)}
wx_prefix=${RV2K_WINDOWS_WX_PREFIX:-$(cache_value RV2K_WINDOWS_WX_PREFIX)}
gui=$(cache_value RV2K_BUILD_GUI)
[ -n "$lib_prefix" ] || die "no libraries' prefix: set RV2K_WINDOWS_PREFIX"

# --- the program itself ---
headers=$($host-objdump -p "$exe")
grep -q 'file format pei-x86-64' <<<"$headers" || die "$exe is not a 64-bit Windows program"
# Windows' own DLLs (and the API sets that stand for them); anything else would have to ship beside
# the .exe, and the build is meant to be static.
system_dlls='^((kernel32|msvcrt|user32|gdi32|comctl32|comdlg32|shell32|ole32|oleaut32|advapi32|uxtheme|shlwapi|version|winmm|oleacc|rpcrt4|ws2_32|winhttp|imm32|msimg32|gdiplus|dwmapi|usp10|setupapi|bcrypt|crypt32|ntdll|psapi|dbghelp|powrprof|api-ms-win-[a-z0-9-]+)\.dll|winspool\.drv)$'
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
[ -n "$dlls" ] || die "$exe names no DLL at all: not a program objdump can read?"
foreign=$(tr '[:upper:]' '[:lower:]' <<<"$dlls" | grep -Ev "$system_dlls" || true)
[ -z "$foreign" ] || die "$exe needs DLLs that Windows does not have: $(tr '\n' ' ' <<<"$foreign")"
# The console commands need the console subsystem: cmd and PowerShell do not wait for a program of the
# GUI subsystem, and its output goes nowhere. (The dialog lets go of a console made for it alone.)
grep -Eq '^Subsystem[[:space:]]+0+3[[:space:]]' <<<"$headers" ||
  die "$exe is not a console program ($(sed -n 's/^Subsystem[[:space:]]*//p' <<<"$headers" | tr -s "[:space:]" " ")): cmd would not wait
  for 'rv2k.exe export ...' and its messages would be lost (link with the console subsystem)"
grep -aq '<activeCodePage[^>]*>UTF-8</activeCodePage>' "$exe" ||
  die "$exe has no manifest making UTF-8 its code page: Chinese paths would arrive as ????"

# --- the libraries linked in, from the link line of rv2k.exe ---
link=$(awk '/^build src\/cli\/rv2k\.exe[ :]/ {f = 1; next} f && /^build / {exit}
            f && /^ *LINK_LIBRARIES = / {sub(/^ *LINK_LIBRARIES = /, ""); print; exit}' "$build/build.ninja")
[ -n "$link" ] || die "no link line of rv2k.exe in $build/build.ninja"
# Always in: the compiler's runtime (libstdc++, libgcc), mingw-w64's (C runtime start-up, winpthreads,
# the import libraries of Windows' DLLs), and CLI11, a header-only library compiled into the console.
declare -A needed=([gcc-mingw-w64-base]=1 [mingw-w64-x86-64-dev]=1 [libcli11-dev]=1)
library_licence() { # file name of a static library -> licence name, or nothing when unknown
  case $1 in
    libspng*.a) echo libspng ;;
    libdeflate*.a) echo libdeflate ;;
    libsquish*.a) echo libsquish ;;
    libzstd*.a) echo libzstd ;;
    libxxhash*.a) echo xxhash ;;
    libz.a) echo libz-mingw-w64-dev ;;
    libwx_*.a | libwx*.a) echo wxwidgets ;;
  esac
}
for token in $link; do
  case $token in
    -l*)
      name=${token#-l}
      file=/usr/$host/lib/lib$name.a
      if [[ $name == wx* ]]; then
        needed[wxwidgets]=1
      elif [ -f "$file" ] && dpkg -S "$file" 2>/dev/null | grep -q '^mingw-w64-x86-64-dev:'; then
        : # an import library of a Windows DLL, or part of mingw-w64's runtime
      else
        die "rv2k.exe links $token, whose licence is not known here: add it to $0"
      fi
      ;;
    *.a)
      case $token in /*) ;; *) continue ;; esac # the program's own libraries, inside the build
      case $token in "$build"/*) continue ;; esac
      l=$(library_licence "$(basename "$token")")
      [ -n "$l" ] || die "rv2k.exe links $token, whose licence is not known here: add it to $0"
      needed[$l]=1
      ;;
  esac
done
if [ "$gui" = ON ] || [ "$gui" = TRUE ] || [ "$gui" = 1 ]; then
  needed[wxwidgets]=1
  gui=1
else
  gui=0
fi

stage=$(mktemp -d "${TMPDIR:-/tmp}/rv2k-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
root=$stage/rv2k
mkdir -p "$root/licenses"
missing=()
for name in $(printf '%s\n' "${!needed[@]}" | LC_ALL=C sort); do
  src=""
  for p in "$lib_prefix" ${wx_prefix:+"$wx_prefix"}; do
    if [ -d "$p/share/licenses/$name" ] && [ -n "$(ls -A "$p/share/licenses/$name")" ]; then
      src=$p/share/licenses/$name
      break
    fi
  done
  if [ -z "$src" ]; then
    missing+=("$name")
    continue
  fi
  cp -r "$src" "$root/licenses/$name"
done
# stb_image (TGA and BMP) and stb_dxt (the DXT encoder) are compiled in from Debian's headers: their
# licence comes from there.
stb_copyright=/usr/share/doc/libstb-dev/copyright
if [ -f "$stb_copyright" ]; then
  mkdir -p "$root/licenses/libstb-dev"
  cp "$stb_copyright" "$root/licenses/libstb-dev/copyright"
else
  missing+=(libstb-dev)
fi
[ ${#missing[@]} -eq 0 ] || die "no licence text for: ${missing[*]}
  looked in $lib_prefix/share/licenses${wx_prefix:+ and $wx_prefix/share/licenses}; run tools/setup-windows.sh
  (it puts them there), or point RV2K_WINDOWS_PREFIX / RV2K_WINDOWS_WX_PREFIX at prefixes that have them"

# The README, with the dialog's paragraphs only when there is a dialog.
template=$repo/packaging/windows/README.txt
awk -v gui="$gui" '/^<<dialog$/ {inside = 1; next} /^dialog>>$/ {inside = 0; next} !inside || gui' \
  "$template" | sed 's/$/\r/' | { printf '\357\273\277'; cat; } >"$root/README.txt"
grep -q 'dialog>>\|<<dialog' "$root/README.txt" && die "unbalanced dialog markers in $template"

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct 2>/dev/null || echo 946684800)}
# strip stamps the program's header with SOURCE_DATE_EPOCH, so the same build packs the same bytes.
SOURCE_DATE_EPOCH=$epoch $host-strip -o "$root/rv2k.exe" "$exe"

find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
chmod 755 "$root/rv2k.exe"
find "$stage" -exec touch -h -d "@$epoch" {} +
rm -f "$out"
# Local times in a zip are written as UTC; files in byte order; no directory entries, no uid/gid or
# extra time fields.
(cd "$stage" && find rv2k -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$out" -@)
size=$(stat -c %s "$out")
echo "package-windows: $out ($((size / 1024)) KB, $(find "$root" -type f | wc -l) files, licences: $(ls "$root/licenses" | tr '\n' ' '| sed 's/ $//'))" >&2
echo "$out"
