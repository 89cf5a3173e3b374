#!/usr/bin/env bash
# Runs the smoke set on the 32-bit product inside the 32-bit guest, in one guest run: the i686 stub
# (build/i686), the i686 smoke program (build/i686-tests), the fixture archives and a self-extractor of
# more than 2 GiB, made here by the host builder (build/host), go to C:\work.
# Builds the guest image first when this machine has none. Exit code: the smoke program's.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=scripts/vm32
export VM32_HOME=${VM32_HOME:-/tmp/vm32}
jobs=$(nproc)

cmake --preset i686 >/dev/null
cmake --build --preset i686 -j "$jobs" >/dev/null
cmake --preset i686-tests >/dev/null
cmake --build --preset i686-tests -j "$jobs" --target smoke ui_fixtures >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target sfxbuild_cli >/dev/null

if [ ! -f "$VM32_HOME/base.img" ]; then
  if pgrep -f "$here/build-image.sh" >/dev/null || pgrep -f "vm32/build-image.sh" >/dev/null; then
    echo "vm32: an image build is already running; wait for it and run this again" >&2
    exit 1
  fi
  echo "vm32: building the guest image (once per machine, several minutes)"
  bash "$here/build-image.sh" > "${VM32_HOME%/}-build.log" 2>&1 || { tail -30 "${VM32_HOME%/}-build.log"; exit 1; }
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp build/i686/sfxstub.exe build/i686-tests/tests/vm32/smoke.exe "$stage/"
cp -r build/i686-tests/tests/ui/fixtures "$stage/fixtures"
cp -r demo/sample "$stage/sample"

# The self-extractor past 2 GiB: aux.bin, 2.2 GB of zeros (a device name: the stub passes it over), then
# a deflated text, from Info-ZIP zip; the host builder makes it from the i686 stub. Its zeros are holes
# on disk, and vm32-run keeps them holes in the guest: the file costs neither disk nor copy time.
large=$stage/large
mkdir "$large"
truncate -s 2200000000 "$large/aux.bin"
seq -f 'line %g of the text behind 2.2 GB of zeros' 2000 | sed 's/$/\r/' > "$large/notes.txt"
(cd "$large" && zip -q -X -n .bin large.zip aux.bin notes.txt)
rm "$large/aux.bin"
fallocate --dig-holes "$large/large.zip"
echo "vm32: making a self-extractor of $(stat -c %s "$large/large.zip") bytes with the host builder"
build/host/tools/builder/sfxbuild --stub build/i686/sfxstub.exe --zip "$large/large.zip" --out "$large/large.exe" \
  >/dev/null
rm "$large/large.zip"
fallocate --dig-holes "$large/large.exe"
echo "vm32: smoke run of the i686 stub ($(stat -c %s build/i686/sfxstub.exe) bytes)"
set +e
"$here/vm32-run" "$stage" env SFX_DRIVER_TIMEOUT_MS=90000 \
  wine smoke.exe 'C:\work\sfxstub.exe' 'C:\work\fixtures' 'C:\work\sample' 'C:\work\runs' 'C:\work\large'
rc=$?
set -e
exit $rc
