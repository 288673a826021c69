#!/usr/bin/env bash
# Runs every benchmark program that the build made.
set -euo pipefail
build=$1
shopt -s nullglob
for b in "$build"/*_bench; do
  echo "== $(basename "$b")"
  "$b"
done
