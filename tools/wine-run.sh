#!/bin/sh
# Runs one Windows program under Wine with a hard time-out: a GUI program without a display, or
# a dialog nobody dismisses, would otherwise wait for ever. Used as CMake's cross-compiling
# emulator, so ctest and GoogleTest's discovery both go through it.
#   WINE_RUN_TIMEOUT  seconds before the run is killed (default 280, under ctest's 300)
#   WINE              the wine loader (default: wine)
export WINEDEBUG="${WINEDEBUG:--all}"
exec timeout --kill-after=10 "${WINE_RUN_TIMEOUT:-280}" "${WINE:-wine}" "$@"
