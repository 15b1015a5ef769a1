#!/usr/bin/env bash
# Runs every benchmark executable; each times our hot path and the same work done by the ffmpeg
# command line, and prints the ratio.
set -u
dir=${1:-build-bench/bench}
status=0
for b in "$dir"/bench_*; do
  # Only the programs: the build keeps folders of generated sources beside them.
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
