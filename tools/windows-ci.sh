#!/bin/bash
# CI for the Windows build: installs the cross toolchain and Wine, cross-compiles with the
# `windows` preset, zips the install folder (CPack) and checks what the zip holds, and runs the
# Windows suites under Wine inside a private Xvfb display: all of
# them in the default locale, then those that meet text of the system (launcher, platform with
# the message box and child processes, client, clipboard, recognition from an install folder)
# again in the users' Chinese locale, where the ANSI code page is 936, with the temporary folder
# under a Chinese name with spaces.
#   SKIP_INSTALL=1    do not call apt-get (the packages are already there)
#   WINE_RUN_TIMEOUT  hard limit in seconds for every Wine run (default 280)
# Usage, from the source tree's root: tools/windows-ci.sh
set -euo pipefail

cd "$(dirname "$0")/.."

# python3-pil and fonts-noto-cjk draw the recognition suite's corpus screenshots at build time.
packages=(g++-mingw-w64-x86-64-posix wine wine64 libgnutls30 xvfb xauth xclip python3 openssl
          unzip cmake ninja-build ccache libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
          googletest locales python3-pil fonts-noto-cjk libsqlite3-dev)
if [[ "${SKIP_INSTALL:-0}" != 1 ]]; then
  tools/install-missing-packages.sh "${packages[@]}"
fi

# Wine takes its Windows locale from the Unix one, which must exist on the machine.
chinese_locale=zh_CN.UTF-8
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  "${sudo[@]}" localedef -i zh_CN -f UTF-8 "$chinese_locale"
fi

source tools/compiler-cache.sh
source tools/job-count.sh
export WINEDEBUG=-all
export WINE_RUN_TIMEOUT="${WINE_RUN_TIMEOUT:-280}"
# No Mono or Gecko install prompts in a fresh prefix: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d "${TMPDIR:-/tmp}/clipboard-host-windows-ci.XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n "${WINEPREFIX:-}" ]]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The build first: it needs no display and no Wine prefix. GoogleTest suites are registered one
# per executable, so the build itself never starts Wine.
# The recognizer's files (ONNX Runtime's Windows library and the models) and the inbox's
# SQLite library, which the build stages (beside the executable and the inbox suite) and the zip
# carries: fetched once into their cache, checked, and reused after.
tools/fetch-ocr-files.sh >/dev/null
cmake --preset windows
cmake --build --preset windows -j"$CLIPBOARD_HOST_JOBS"

# The zip a user unpacks, made from the install folder; it must hold the whole program.
(cd build/windows && cpack >"$work/cpack.log" 2>&1) ||
  { echo "cpack failed" >&2; cat "$work/cpack.log" >&2; exit 1; }
zip_listing=$(unzip -Z1 build/windows/clipboard-host-windows-x64.zip)
# The recognizer's files for Windows where the manifest stages them: in ocr/, or beside the
# executable.
mapfile -t recognizer_files < <(node tools/ocr-files/manifest-rows.mjs files |
  awk '$5 != "linux" && $6 == "ocr" { print "ocr/" $1 } $5 != "linux" && $6 == "executable" { print $1 }')
[[ ${#recognizer_files[@]} -gt 0 ]] || { echo "no files in tools/ocr-files/manifest.json" >&2; exit 1; }
for expected in clipboard-host.exe index.html app.js "${recognizer_files[@]}"; do
  grep -qx "clipboard-host-windows-x64/$expected" <<<"$zip_listing" ||
    { echo "the zip lacks $expected" >&2; exit 1; }
done

# A private display: the message box and clipboard tests need a window system. -noreset: the
# server would otherwise reset whenever its last client disconnects, failing connections made then.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# A fresh prefix, initialised once (about 15 s), and a persistent wineserver so that every later
# Wine start skips the server's start-up and shut-down wait (about 3 s each).
# The prefix's services start under that persistent server here, with their output in a file:
# started later by a test instead, they would inherit and hold open ctest's output pipe.
export WINEPREFIX="$work/prefix"
mkdir -p "$WINEPREFIX"
wineserver -p
timeout 180 wineboot --init >"$work/wineboot.log" 2>&1 ||
  { echo "wineboot failed" >&2; cat "$work/wineboot.log" >&2; exit 1; }

ctest --preset windows

# The same build in the users' locale. Wine sets TEMP from the prefix's registry, so the
# Chinese temporary folder is set there; the tests' scratch folders are made inside it.
chinese_temp='C:\临时 文件'
mkdir -p "$WINEPREFIX/drive_c/临时 文件"
for variable in TEMP TMP; do
  LC_ALL="$chinese_locale" wine reg add 'HKCU\Environment' /v "$variable" /t REG_EXPAND_SZ \
    /d "$chinese_temp" /f >>"$work/wine-reg.log" 2>&1 ||
    { echo "setting $variable failed" >&2; cat "$work/wine-reg.log" >&2; exit 1; }
done
# The suites that meet text of the system carry the CTest label `locale`.
LANG="$chinese_locale" LC_ALL="$chinese_locale" CLIPBOARD_HOST_EXPECTED_CODE_PAGE=936 \
  ctest --preset windows -L '^locale$'
