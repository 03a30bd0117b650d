#!/usr/bin/env bash
# Builds the programs in release (no tests: it checks that the optimised
# build compiles warning-clean) and runs every test once, in an ASan+UBSan
# build, under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
# Most tests wait on qpdf and poppler-utils, so ctest runs more of them at
# once than there are cores.
test_jobs=$((jobs * 2))
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFOLIO_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$test_jobs" --timeout 900 --output-on-failure
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIO_TESTS=OFF >/dev/null
cmake --build build-release -j "$jobs"
