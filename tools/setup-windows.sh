#!/usr/bin/env bash
# Prepares this Debian 12 machine for the Windows console build of RV2K:
#  - installs the mingw-w64 cross compiler (posix threads) and wine, only what is missing;
#  - builds libspng, libdeflate, libsquish, libzstd and xxhash (from Debian's own source packages),
#    GoogleTest (from
#    /usr/src/googletest) as static mingw libraries, and copies the CLI11 headers, into a prefix
#    outside the work tree;
#  - builds wxMSW 3.2 for the dialog (tools/setup-windows-wx.sh, a prefix of its own).
# Each prefix is kept in a folder named after the source package versions and its script's hash,
# so a second run on the same machine does nothing. Prints two lines on stdout: the libraries'
# prefix and wxWidgets' prefix. The licence texts of what the program links in are kept in each
# prefix under share/licenses.
# RV2K_WINDOWS_CACHE overrides the cache folder (default /var/cache/rv2k-windows).
set -euo pipefail

packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 wine fonts-wine dpkg-dev
  python3 zip xvfb x11-apps x11-utils fonts-wqy-microhei)
sources=(libspng libdeflate libsquish libzstd xxhash)
host=x86_64-w64-mingw32
cache_root=${RV2K_WINDOWS_CACHE:-/var/cache/rv2k-windows}

log() { echo "setup-windows: $*" >&2; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    sudo_cmd=(false)
  fi
fi
export DEBIAN_FRONTEND=noninteractive
updated=0
apt_update() {
  if [ "$updated" -eq 0 ]; then
    "${sudo_cmd[@]}" apt-get update -qq
    updated=1
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  apt_update
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A deb-src entry with the same mirror and suites as the main deb entry, for 'apt-get source'.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  uri=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Sources' 2>/dev/null | head -n1)
  if [ -z "$uri" ]; then
    uri=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' |
      grep -m1 -E '/debian/?$')
  fi
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  log "adding a deb-src entry for $uri $suite"
  printf 'Types: deb-src\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: %s\n' \
    "$uri" "$suite" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg |
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/rv2k-deb-src.sources >/dev/null
  updated=0
  apt_update
fi

source_version() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1
}
declare -A version
key=""
for s in "${sources[@]}"; do
  v=$(source_version "$s")
  if [ -z "$v" ]; then
    apt_update
    v=$(source_version "$s")
  fi
  [ -n "$v" ] || { log "no source package $s"; exit 1; }
  version[$s]=$v
  key+="$s-$v-"
done
key+="gtest-$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo none)-"
key+=$(sha256sum "$0" | cut -c1-12)
key=${key//[:~]/_}
prefix=$cache_root/$key

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  bash "$(dirname "$0")/setup-windows-wx.sh" "$cache_root"
  exit 0
fi

if [ ! -d /usr/src/googletest ] || [ ! -d /usr/include/CLI ]; then
  log "installing googletest and libcli11-dev (sources of GoogleTest, CLI11 headers)"
  apt_update
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends googletest libcli11-dev >/dev/null
fi

"${sudo_cmd[@]}" mkdir -p "$cache_root"
"${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$cache_root"
work=$(mktemp -d "$cache_root/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
mkdir -p "$stage/include" "$stage/lib/pkgconfig" "$stage/lib/cmake"
jobs=$(nproc)

cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host $stage)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
cmake_build() { # source dir, build dir, extra args...
  local src=$1 bld=$2
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" "$@" >"$bld.log" 2>&1 ||
    { cat "$bld.log" >&2; return 1; }
}

(cd "$work" && apt-get source --download-only -qq "${sources[@]}" >/dev/null 2>&1) ||
  (cd "$work" && apt-get source --download-only "${sources[@]}")
for s in "${sources[@]}"; do
  dsc=$(ls "$work"/"${s}"_*.dsc | head -n1)
  dpkg-source --no-check -x "$dsc" "$work/$s" >/dev/null
done

# libspng: its static-only configuration is broken, so configure as usual and build the static target.
log "building libspng"
cmake_build "$work/libspng" "$work/libspng-build" -DBUILD_EXAMPLES=OFF -DZLIB_USE_STATIC_LIBS=ON
cmake --build "$work/libspng-build" --target spng_static -j"$jobs" >/dev/null
cp "$work/libspng/spng/spng.h" "$stage/include/"
cp "$work/libspng-build/libspng_static.a" "$stage/lib/libspng.a"
# libspng needs zlib: Debian's mingw zlib, copied beside it so that -lz finds the static one (no
# zlib1.dll beside the .exe).
cp /usr/$host/lib/libz.a "$stage/lib/libz.a"
cat >"$stage/lib/pkgconfig/spng.pc" <<EOF
prefix=$prefix
Name: spng
Description: PNG decoding and encoding (static, mingw)
Version: ${version[libspng]%%-*}
Cflags: -I\${prefix}/include -DSPNG_STATIC
Libs: -L\${prefix}/lib -lspng -lz
EOF

log "building libdeflate"
# Debian 12's libdeflate builds with its Makefile; for mingw its static library is libdeflatestatic.lib.
make -C "$work/libdeflate" -j"$jobs" CC=$host-gcc-posix AR=$host-ar libdeflatestatic.lib >/dev/null
cp "$work/libdeflate/libdeflate.h" "$stage/include/"
cp "$work/libdeflate/libdeflatestatic.lib" "$stage/lib/libdeflate.a"
cat >"$stage/lib/pkgconfig/libdeflate.pc" <<EOF
prefix=$prefix
Name: libdeflate
Description: DEFLATE compression (static, mingw)
Version: ${version[libdeflate]%%-*}
Cflags: -I\${prefix}/include -DLIBDEFLATE_STATIC
Libs: -L\${prefix}/lib -ldeflate
EOF

log "building libsquish"
cmake_build "$work/libsquish" "$work/libsquish-build" -DBUILD_SHARED_LIBS=OFF \
  -DBUILD_SQUISH_WITH_OPENMP=OFF -DBUILD_SQUISH_WITH_SSE2=ON -DBUILD_SQUISH_EXTRA=OFF
cmake --build "$work/libsquish-build" -j"$jobs" >/dev/null
cp "$work/libsquish/squish.h" "$stage/include/"
cp "$(find "$work/libsquish-build" -name 'libsquish*.a' | head -n1)" "$stage/lib/libsquish.a"
cat >"$stage/lib/pkgconfig/libsquish.pc" <<EOF
prefix=$prefix
Name: libsquish
Description: DXT compression (static, mingw)
Version: ${version[libsquish]%%-*}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lsquish
EOF

# zstd for the mod file's records: the static library alone, single-threaded, without the legacy
# formats (a mod file is zstd's current format only).
log "building libzstd"
cmake_build "$work/libzstd/build/cmake" "$work/libzstd-build" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
  -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
cmake --build "$work/libzstd-build" -j"$jobs" >/dev/null
cp "$work/libzstd/lib/zstd.h" "$work/libzstd/lib/zstd_errors.h" "$stage/include/"
cp "$work/libzstd-build/lib/libzstd.a" "$stage/lib/libzstd.a"
cat >"$stage/lib/pkgconfig/libzstd.pc" <<EOF
prefix=$prefix
Name: zstd
Description: fast lossless compression (static, mingw)
Version: ${version[libzstd]%%-*}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lzstd
EOF

# xxHash (XXH3, the mod file's hash): one C file.
log "building xxhash"
$host-gcc-posix -O2 -c "$work/xxhash/xxhash.c" -o "$work/xxhash.o"
$host-ar rcs "$stage/lib/libxxhash.a" "$work/xxhash.o"
cp "$work/xxhash/xxhash.h" "$stage/include/"
cat >"$stage/lib/pkgconfig/libxxhash.pc" <<EOF
prefix=$prefix
Name: libxxhash
Description: extremely fast hash algorithm (static, mingw)
Version: ${version[xxhash]%%-*}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lxxhash
EOF

log "building GoogleTest"
cmake_build /usr/src/googletest "$work/gtest-build" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
cmake --build "$work/gtest-build" -j"$jobs" >/dev/null
cmake --install "$work/gtest-build" >/dev/null

# CLI11 is header only: its headers and a small package file naming the target CLI11::CLI11.
cp -r /usr/include/CLI "$stage/include/"
mkdir -p "$stage/lib/cmake/CLI11"
cat >"$stage/lib/cmake/CLI11/CLI11Config.cmake" <<'EOF'
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  get_filename_component(_cli11_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_cli11_prefix}/include")
  unset(_cli11_prefix)
endif()
set(CLI11_FOUND TRUE)
EOF

# The licence texts of the libraries linked into rv2k.exe, for its package.
for s in "${sources[@]}"; do
  mkdir -p "$stage/share/licenses/$s"
  cp "$work/$s/debian/copyright" "$stage/share/licenses/$s/copyright"
done
for p in libcli11-dev libz-mingw-w64-dev mingw-w64-x86-64-dev gcc-mingw-w64-base; do
  if [ -f "/usr/share/doc/$p/copyright" ]; then
    mkdir -p "$stage/share/licenses/$p"
    cp "/usr/share/doc/$p/copyright" "$stage/share/licenses/$p/copyright"
  fi
done

# GoogleTest's package files name the staging folder: move everything to the final place at once.
grep -rl "$stage" "$stage/lib/cmake" "$stage/lib/pkgconfig" 2>/dev/null | xargs -r sed -i "s|$stage|$prefix|g"
rm -rf "$prefix"
mv "$stage" "$prefix"
touch "$prefix/.complete"
# Prefixes of earlier versions of the packages or of this script are not used any more.
for old in "$cache_root"/libspng-*; do
  [ "$old" = "$prefix" ] || rm -rf "$old"
done
log "prefix ready: $prefix"
echo "$prefix"
bash "$(dirname "$0")/setup-windows-wx.sh" "$cache_root"
