#!/usr/bin/env bash
# Builds wxMSW 3.2 (from Debian's own source package wxwidgets3.2) as static mingw-w64 libraries with
# only what the dialog uses (base and core), into a prefix outside the work tree:
#   setup-windows-wx.sh CACHE_ROOT
# The prefix is named after the source package version and a hash of the build options (with a
# recipe number to raise when the steps below change), so a second run on the same machine does
# nothing and an edit of the comments here does not cost a rebuild. Prints the prefix on stdout.
# Expects the cross compiler and a deb-src entry (tools/setup-windows.sh sees to both).
set -euo pipefail

cache_root=$1
host=x86_64-w64-mingw32
recipe=1
log() { echo "setup-windows-wx: $*" >&2; }

# Debian's tarball has the bundled image, zlib, expat and regex libraries removed: build without them
# (the dialog needs none: its icon comes from the resource file). Everything the dialog does not use is
# left out, which also keeps the build short.
options=(
  --host=$host --disable-shared --enable-unicode --disable-debug_info
  --without-libpng --without-libjpeg --without-libtiff --without-zlib --without-expat --without-regex
  --without-liblzma --without-libcurl --without-opengl --without-nanosvg
  --disable-xrc --disable-html --disable-htmlhelp --disable-webview --disable-mediactrl
  --disable-richtext --disable-aui --disable-propgrid --disable-ribbon --disable-stc --disable-svg
  --disable-sockets --disable-url --disable-protocols --disable-fs_inet --disable-fs_zip
  --disable-zipstream --disable-tarstream --disable-webrequest --disable-sound --disable-joystick
  --disable-gif --disable-pcx --disable-iff --disable-pnm --disable-tga --disable-xpm --disable-ico_cur
  --disable-compat30 --disable-tests
)

wx_version=$(apt-cache showsrc --only-source wxwidgets3.2 2>/dev/null | sed -n 's/^Version: //p' |
  sort -V | tail -n1)
[ -n "$wx_version" ] || { log "no source package wxwidgets3.2"; exit 1; }
key="wxmsw-$wx_version-$(printf '%s\n' "recipe $recipe" "${options[@]}" | sha256sum | cut -c1-12)"
key=${key//[:~+]/_}
prefix=$cache_root/$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/.wx-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$SECONDS
(cd "$work" && apt-get source --download-only -qq wxwidgets3.2 >/dev/null 2>&1) ||
  (cd "$work" && apt-get source --download-only wxwidgets3.2)
dpkg-source --no-check -x "$(ls "$work"/wxwidgets3.2_*.dsc | head -n1)" "$work/src" >/dev/null

log "configuring wxMSW $wx_version"
mkdir -p "$work/build"
(cd "$work/build" && "$work/src/configure" --build="$(gcc -dumpmachine)" --prefix="$prefix" \
  CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib WINDRES=$host-windres \
  CXXFLAGS="-O2" CFLAGS="-O2" "${options[@]}" >"$work/configure.log" 2>&1) ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
log "building wxMSW (10 to 30 minutes on two cores)"
make -C "$work/build" -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -n 60 "$work/make.log" >&2; exit 1; }
# Installed beside the build first and moved into place at once: a prefix is there whole or not at all.
make -C "$work/build" install DESTDIR="$work/dest" >"$work/install.log" 2>&1 ||
  { tail -n 40 "$work/install.log" >&2; exit 1; }
# The licence texts travel with the Windows package.
mkdir -p "$work/dest$prefix/share/licenses/wxwidgets"
cp "$work/src/docs/licence.txt" "$work/src/docs/lgpl.txt" "$work/dest$prefix/share/licenses/wxwidgets/"
touch "$work/dest$prefix/.complete"
rm -rf "$prefix"
mv "$work/dest$prefix" "$prefix"
for old in "$cache_root"/wxmsw-*; do
  [ "$old" = "$prefix" ] || rm -rf "$old"
done
log "wxMSW ready in $((SECONDS - start)) s: $prefix"
echo "$prefix"
