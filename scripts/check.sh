#!/bin/sh
# Installs what is missing, builds, and runs every test. Each stage lives in scripts/check.d/,
# run in name order; the first failure stops the run.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
for stage in scripts/check.d/*.sh; do
    echo "=== $stage" >&2
    start=$(date +%s)
    sh "$stage"
    echo "=== $stage took $(($(date +%s) - start)) s" >&2
done
echo "=== all checks passed" >&2
