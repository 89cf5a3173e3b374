#!/usr/bin/env bash
# The builder's speed and memory on an installer of about 1.1 GB, against Info-ZIP `unzip -tqq` on the
# same archive, which does the same reading and checking. Not a test. Prints every run, the best of
# each and the ratio.
# Usage: bench/builder.sh [rounds] [work folder]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
work=${2:-/tmp/sfx-builder-bench}
mkdir -p "$work"
bash scripts/setup.sh

cmake --preset i686 >/dev/null
cmake --build --preset i686 >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host --target sfxbuild_cli >/dev/null
[ -f "$work/installer.zip" ] || python3 bench/builder/make_archive.py "$work/installer.zip"
python3 bench/builder/measure.py build/host/tools/builder/sfxbuild build/i686/sfxstub.exe \
    "$work/installer.zip" "$work" "$rounds"
