#!/usr/bin/env bash
# Runs every fuzz target that the fuzz build made for a bounded time each, on a scratch copy
# of its seed corpus plus the regression inputs kept in the repository, and fails at the
# first crash, hang, leak or sanitizer report. Usage: run-fuzz.sh BUILD FUZZ_DIR SECONDS
set -euo pipefail
build=$1 fuzzdir=$2 seconds=$3
shopt -s nullglob
scratch=$(mktemp -d /tmp/fuzz-corpus-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"  # the targets' temporary hotels go with it
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "$scratch/$name"
  cp "$fuzzdir/corpus/$name"/* "$scratch/$name"/ 2>/dev/null || true
  seeds=("$scratch/$name")
  [ -d "$fuzzdir/regressions/$name" ] && seeds+=("$fuzzdir/regressions/$name")
  echo "== $name: ${seconds}s"
  status=0
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$build/$name-" "${seeds[@]}" \
    >"$build/$name.log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|#[0-9]+ *DONE)|ERROR|SUMMARY" "$build/$name.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "$build/$name.log"
    echo "$name failed: input kept as $build/$name-*"
    exit 1
  fi
done
