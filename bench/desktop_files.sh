#!/bin/sh
# The desktop program's own files under hostile sizes (profiles, the
# settings file, the result log); see the head of bench/desktop_files.cpp.
#
#   bench/desktop_files.sh [BUILD_DIR]
#
# BUILD_DIR (default build) must hold bench/desktop_files
# (cmake --build BUILD_DIR --target desktop_files).
set -eu
BUILD=${1:-build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
"$BUILD/bench/desktop_files" "$WORK"
