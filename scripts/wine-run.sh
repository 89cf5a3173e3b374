#!/usr/bin/env bash
# Runs a Windows program under wine64 for ctest. The prefix comes from SFX_WINEPREFIX (set by the
# test fixture). Output goes through files so that no process wine leaves behind holds the caller's pipe.
set -u
export WINEPREFIX=${SFX_WINEPREFIX:-${WINEPREFIX:-$HOME/.wine}} WINEDEBUG=${WINEDEBUG:--all}
out=$(mktemp); err=$(mktemp)
/usr/lib/wine/wine64 "$@" >"$out" 2>"$err" </dev/null
rc=$?
cat "$out"; grep -v -e '^wine: ' -e 'fixme:' "$err" >&2
rm -f "$out" "$err"
exit $rc
