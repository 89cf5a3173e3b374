#!/usr/bin/env bash
# make demo [DIR=/path/to/folder]: packs a folder (the sample shipped in demo/sample unless DIR names
# one) into a self-extractor, runs it under wine64 on a virtual screen, takes pictures of its dialog
# and of its meter, unzips through the dialog and compares what was unzipped with the folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source_dir=$(realpath "${1:-${DIR:-demo/sample}}")
[ -d "$source_dir" ] || { echo "demo: $source_dir is not a folder" >&2; exit 2; }
bash scripts/setup.sh
jobs=$(nproc)

echo "== building the stubs, the builder and the demo's driver"
cmake --preset i686 >/dev/null && cmake --build --preset i686 -j "$jobs" | grep 'sfxstub.exe:' || true
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64 -j "$jobs" --target sfxstub demo_run ui_fixtures >/dev/null
cmake --preset host >/dev/null && cmake --build --preset host -j "$jobs" --target sfxbuild_cli >/dev/null
builder=build/host/tools/builder/sfxbuild

out=$root/out/demo
rm -rf "$out"
mkdir -p "$out/pictures"
echo "== packing $source_dir"
(cd "$source_dir" && zip -q -r -9 "$out/archive.zip" .)
# The product for Windows, from the 32-bit stub; the demo runs its 64-bit twin (this machine runs no
# 32-bit code).
"$builder" --stub build/i686/sfxstub.exe --zip "$out/archive.zip" --out "$out/setup.exe"
"$builder" --stub build/x86_64/sfxstub.exe --zip "$out/archive.zip" --out "$out/setup64.exe"
"$builder" --stub build/x86_64/sfxstub.exe --zip build/x86_64/tests/ui/fixtures/long.zip \
           --out "$out/meter64.exe"

win() { echo "Z:${1//\//\\}"; }
prefix=$root/build/demo-prefix
echo "== running the self-extractor under wine64 (a fresh wine prefix takes a few seconds)"
set +e
xvfb-run -a -s '-screen 0 1024x768x24 -nolisten tcp' bash -c '
  scripts/wine-prefix.sh up "$1" || exit 1
  WINEPREFIX=$1 WINEDEBUG=-all /usr/lib/wine/wine64 build/x86_64/tests/ui/demo_run.exe "$2" "$3" "$4" "$5" \
      2>/dev/null </dev/null
  rc=$?
  scripts/wine-prefix.sh down "$1"
  exit $rc' demo "$prefix" "$(win "$out/setup64.exe")" "$(win "$out/unzipped")" "$(win "$out/pictures")" \
  "$(win "$out/meter64.exe")"
rc=$?
set -e
for picture in "$out"/pictures/*.bmp; do
  [ -f "$picture" ] && convert "$picture" "${picture%.bmp}.png" && rm -f "$picture"
done
[ $rc -eq 0 ] || { echo "demo: the run failed ($rc)" >&2; exit 1; }

echo "== unzipped into $out/unzipped:"
(cd "$out/unzipped" && find . -type f | sed 's|^\./|  |' | sort)
if diff -r "$source_dir" "$out/unzipped"; then
  echo "== identical to $source_dir"
else
  echo "demo: the unzipped files differ from $source_dir" >&2
  exit 1
fi
echo
echo "Pictures:        $out/pictures/dialog.png, result.png, meter.png"
echo "Unzipped files:  $out/unzipped"
echo "Self-extractor:  $out/setup.exe (the 32-bit product for Windows; setup64.exe ran here)"
