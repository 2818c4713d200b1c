#!/bin/sh
# The whole test suite a second time, built with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer. Every report fails the run, also one from a child process whose exit status a
# test expected to be non-zero: reports go to files, and any file left there is a failure.
set -eu
cd "$(dirname "$0")/../.."

BUILD=build-asan
cmake -S . -B "$BUILD" -DKEVO_SANITIZE=ON -DKEVO_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

LOGS="$PWD/$BUILD/sanitizer-logs"
rm -rf "$LOGS"
mkdir -p "$LOGS"
SUPP="$PWD/tests/faults/lsan.supp"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$LOGS/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86:log_path=$LOGS/ubsan"
export LSAN_OPTIONS="suppressions=$SUPP:print_suppressions=0:exitcode=86"
export QT_QPA_PLATFORM=offscreen

status=0
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" || status=$?

# A log may hold only the statistics of suppressions a test chose itself; every real report has
# an ERROR or SUMMARY line, or UBSan's "runtime error".
reports=$(grep -l -E 'ERROR: |SUMMARY: |runtime error' "$LOGS"/* 2>/dev/null || true)
if [ -n "$reports" ]; then
    for f in $reports; do
        echo "=== sanitizer report $f" >&2
        cat "$f" >&2
    done
    echo "20-sanitizers: sanitizer reports above" >&2
    exit 1
fi
exit "$status"
