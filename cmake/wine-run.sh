#!/bin/sh
# Runs a Windows test program under Wine with a prefix of the build's own.
: "${WINEPREFIX:=${KELM_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
