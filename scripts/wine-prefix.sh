#!/usr/bin/env bash
# wine-prefix.sh up DIR   - make a fresh, quiet wine prefix in DIR and start a persistent wineserver for it
# wine-prefix.sh down DIR - stop that wineserver
set -uo pipefail
cmd=${1:?up or down}; dir=${2:?prefix folder}
export WINEPREFIX=$dir WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
W=/usr/lib/wine
case "$cmd" in
up)
  "$W/wineserver" -k >/dev/null 2>&1
  rm -rf "$dir"; mkdir -p "$dir"
  "$W/wine64" wineboot -i >/dev/null 2>&1
  "$W/wineserver" -w >/dev/null 2>&1
  reg=$(mktemp --suffix=.reg)
  cat > "$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"=""
"Auto"="1"
REG
  "$W/wine64" regedit /S "$reg" >/dev/null 2>&1
  rm -f "$reg"
  "$W/wineserver" -w >/dev/null 2>&1
  # A persistent server keeps later starts warm; its output must not hold any pipe open.
  "$W/wineserver" -p >/dev/null 2>&1 </dev/null
  # Start the helper processes (services, explorer) here, detached from any caller's pipes.
  "$W/wine64" cmd /c exit >/dev/null 2>&1 </dev/null
  test -f "$dir/system.reg"
  ;;
down)
  "$W/wineserver" -k >/dev/null 2>&1
  true
  ;;
*) echo "usage: $0 up|down DIR" >&2; exit 2 ;;
esac
