#!/bin/sh
# Builds the fuzz targets with clang and runs each for a short, bounded time on its committed seed
# corpus (new inputs go to the build folder, so the source tree stays clean). Any property that
# fails, crash, leak or sanitizer report fails the run; the failing input is left in build-fuzz/.
set -eu
cd "$(dirname "$0")/../.."

SECONDS_PER_TARGET=${KEVO_FUZZ_SECONDS:-10}
# A fixed seed, so that a run mutates the same way each time and a pass here is a pass on the
# next machine too; KEVO_FUZZ_SEED=0 lets libFuzzer pick one, for longer hunts by hand.
SEED=${KEVO_FUZZ_SEED:-1}
BUILD=build-fuzz
cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++-14 -DKEVO_BUILD_FUZZ=ON -DKEVO_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target kevo_fuzz

JOBS=$(nproc)
# Runs one target; its log is read when it ends.
run_target() {
    name=$1
    corpus=$2
    work="$BUILD/corpus/$name"
    mkdir -p "$work" "$BUILD/artifacts"
    # No single allocation beyond 256 MB: the inputs are kilobytes, so one that size is a
    # converter sizing its buffer from what it read. The timeout is wall time and only catches
    # hangs: the seeds of a million bytes take seconds instrumented, many times that on a busy
    # machine, and the targets check CPU time per byte themselves.
    "$BUILD/bin/fuzz_$name" -max_total_time="$SECONDS_PER_TARGET" -seed="$SEED" -timeout=60 \
        -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$name-" \
        "$work" "$corpus" >"$BUILD/fuzz_$name.log" 2>&1
}

# The targets run side by side, one per processor, in batches.
status=0
pids=""
names=""
finish_batch() {
    set -- $names
    for pid in $pids; do
        name=$1
        shift
        if wait "$pid"; then
            echo "=== fuzz_$name: $(grep -E 'stat::number_of_executed_units' "$BUILD/fuzz_$name.log" |
                tail -n 1)" >&2
        else
            echo "=== fuzz_$name FAILED" >&2
            tail -n 40 "$BUILD/fuzz_$name.log" >&2
            status=1
        fi
    done
    pids=""
    names=""
}
running=0
for corpus in fuzz/corpus/*/; do
    name=$(basename "$corpus")
    [ -x "$BUILD/bin/fuzz_$name" ] || continue
    echo "=== fuzz_$name for ${SECONDS_PER_TARGET}s" >&2
    run_target "$name" "$corpus" &
    pids="$pids $!"
    names="$names $name"
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
        finish_batch
        running=0
    fi
done
finish_batch
exit "$status"
