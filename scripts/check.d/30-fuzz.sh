#!/bin/sh
# Builds the fuzz targets with clang and runs each for a short, bounded time on its committed seed
# corpus (new inputs go to the build folder, so the source tree stays clean). Any property that
# fails, crash, leak or sanitizer report fails the run; the failing input is left in build-fuzz/.
set -eu
cd "$(dirname "$0")/../.."

SECONDS_PER_TARGET=${KEVO_FUZZ_SECONDS:-10}
BUILD=build-fuzz
cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++-14 -DKEVO_BUILD_FUZZ=ON -DKEVO_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target kevo_fuzz

status=0
for corpus in fuzz/corpus/*/; do
    name=$(basename "$corpus")
    target="$BUILD/bin/fuzz_$name"
    [ -x "$target" ] || continue
    work="$BUILD/corpus/$name"
    mkdir -p "$work" "$BUILD/artifacts"
    echo "=== fuzz_$name for ${SECONDS_PER_TARGET}s" >&2
    # No single allocation beyond 256 MB: the inputs are kilobytes, so one that size is a
    # converter sizing its buffer from what it read.
    if ! "$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$name-" "$work" "$corpus" \
        >"$BUILD/fuzz_$name.log" 2>&1; then
        tail -n 40 "$BUILD/fuzz_$name.log" >&2
        status=1
    else
        grep -E 'stat::number_of_executed_units|DONE' "$BUILD/fuzz_$name.log" | tail -n 2 >&2
    fi
done
exit "$status"
