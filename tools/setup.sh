#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and fuzzing RV2K need,
# only those that are missing. Works as root or through sudo on a fresh Debian 12 machine.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git time bc strace
  clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libzstd-dev libxxhash-dev libsquish-dev libspng-dev libpng-dev zlib1g-dev libdeflate-dev libstb-dev
  libwxgtk3.2-dev wx3.2-i18n locales xvfb xauth x11-utils openbox fonts-wqy-microhei
)

# The dialog speaks Chinese: the toolkit's texts come from wx3.2-i18n, and GTK's own (the file
# pickers) from the zh_CN.UTF-8 locale, made here when the system lacks it.
make_locale() {
  if locale -a 2>/dev/null | grep -qiE '^zh_CN\.utf-?8$'; then
    return 0
  fi
  echo "setup: making the zh_CN.UTF-8 locale" >&2
  "${sudo_cmd[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 || echo "setup: could not make zh_CN.UTF-8; the dialog's file pickers stay in the system's language" >&2
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    if [ ${#missing[@]} -ne 0 ]; then
      echo "setup: need root or sudo to install: ${missing[*]}" >&2
      exit 1
    fi
  fi
fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
make_locale
