#!/usr/bin/env bash
# bmp-to-png.sh FILE-or-FOLDER...: converts screenshots (BMP) to PNG beside them, with ImageMagick.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 FILE.bmp|FOLDER..." >&2; exit 2; }
find "$@" -type f -iname '*.bmp' -print0 | while IFS= read -r -d '' bmp; do
  convert "$bmp" "${bmp%.*}.png"
  echo "${bmp%.*}.png"
done
