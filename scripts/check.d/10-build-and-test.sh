#!/bin/sh
# The normal build and the whole test suite.
set -eu
scripts/build.sh -DKEVO_BUILD_TESTS=ON
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$(nproc)"
