#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== i686: the product stub"
cmake --preset i686 >/dev/null
cmake --build --preset i686 -j "$jobs"
# Rebuilds are byte-identical: a second build from scratch must give the same file.
again=build/i686-again
rm -rf "$again"
cmake -S . -B "$again" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686.cmake \
      -DCMAKE_BUILD_TYPE=Release -DSFX_BUILD_TESTS=OFF >/dev/null
cmake --build "$again" -j "$jobs" >/dev/null
cmp build/i686/sfxstub.exe "$again/sfxstub.exe"
echo "i686 rebuild is byte-identical"

echo "== x86_64: the test vehicle"
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64 -j "$jobs"

# Host tests come after both stubs exist: the builder's tests extend them.
echo "== host: the builder and native tests"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host

echo "== x86_64 tests under wine64"
xvfb-run -a -s '-screen 0 1024x768x24 -nolisten tcp' ctest --preset x86_64

# The product itself: the i686 stub in a 32-bit guest (image built once per machine).
echo "== i686 smoke run in the 32-bit guest"
bash scripts/vm32/smoke.sh
