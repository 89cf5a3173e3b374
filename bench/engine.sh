#!/usr/bin/env bash
# Extraction speed: the x86_64 stub itself in automatic mode and the engine alone (both under wine64)
# against Info-ZIP unzip (native) on one archive of a few hundred MB. Prints the times and the ratios.
# Usage: bench/engine.sh [megabytes] [work folder]
set -euo pipefail
cd "$(dirname "$0")/.."
# The stub shows its dialog while it unzips: it needs a display.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s '-screen 0 1024x768x24 -nolisten tcp' bash "$0" "$@"
fi
megabytes=${1:-300}
work=${2:-/tmp/sfx-engine-bench}
mkdir -p "$work"

cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64 --target engine_bench sfxstub >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host --target sfxbuild_cli >/dev/null
bench=build/x86_64/bench/engine/engine_bench.exe

[ -f "$work/corpus.zip" ] && [ "$(cat "$work/megabytes" 2>/dev/null)" = "$megabytes" ] ||
    { python3 bench/engine/make_corpus.py --out "$work" --megabytes "$megabytes" && echo "$megabytes" >"$work/megabytes"; }

export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
# The same quiet prefix as the tests (no window-manager stalls when a window closes).
scripts/wine-prefix.sh up "$WINEPREFIX"
trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT

winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
build/host/tools/builder/sfxbuild --stub build/x86_64/sfxstub.exe --zip "$work/corpus.zip" --out "$work/stub-auto.exe" \
    --folder "$(winpath "$work")\\out-stub" --auto
runs=3
best_unzip=
best_engine=
best_stub=
for i in $(seq $runs); do
    rm -rf "$work/out-unzip" "$work/out-engine"
    start=$(date +%s.%N)
    unzip -q -o "$work/corpus.zip" -d "$work/out-unzip"
    unzip_time=$(echo "$(date +%s.%N) - $start" | bc)
    mkdir -p "$work/out-engine"
    # Through a file: processes that wine leaves running would hold a pipe open.
    /usr/lib/wine/wine64 "$bench" "$(winpath build/x86_64/sfxstub.exe)" "$(winpath "$work/corpus.zip")" \
        "$(winpath "$work")\\corpus.exe" "$(winpath "$work/out-engine")" >"$work/engine.out" 2>&1 </dev/null || true
    output=$(tr -d '\r' <"$work/engine.out")
    engine_time=$(echo "$output" | sed -n 's/^extraction \([0-9.]*\) s$/\1/p')
    [ -n "$engine_time" ] || { echo "$output" >&2; exit 1; }
    rm -rf "$work/out-stub"
    start=$(date +%s.%N)
    /usr/lib/wine/wine64 "$work/stub-auto.exe" >/dev/null 2>&1 </dev/null || { echo "the stub failed" >&2; exit 1; }
    stub_time=$(echo "$(date +%s.%N) - $start" | bc)
    echo "run $i: unzip ${unzip_time} s, engine ${engine_time} s, stub in automatic mode ${stub_time} s"
    if [ -z "$best_stub" ] || [ "$(echo "$stub_time < $best_stub" | bc)" = 1 ]; then best_stub=$stub_time; fi
    if [ -z "$best_unzip" ] || [ "$(echo "$unzip_time < $best_unzip" | bc)" = 1 ]; then best_unzip=$unzip_time; fi
    if [ -z "$best_engine" ] || [ "$(echo "$engine_time < $best_engine" | bc)" = 1 ]; then best_engine=$engine_time; fi
done
diff -r "$work/out-unzip" "$work/out-engine" >/dev/null || { echo "the engine's output differs from unzip's" >&2; exit 1; }
diff -r "$work/out-unzip" "$work/out-stub" >/dev/null || { echo "the stub's output differs from unzip's" >&2; exit 1; }
echo "$output" | sed -n '1,2p'
printf 'best of %d: unzip %.3f s; engine %.3f s, ratio %.2f; stub %.3f s, ratio %.2f (target 1.25 or less)\n' \
       "$runs" "$best_unzip" "$best_engine" "$(echo "$best_engine / $best_unzip" | bc -l)" \
       "$best_stub" "$(echo "$best_stub / $best_unzip" | bc -l)"
