#!/usr/bin/env bash
# Runs every benchmark executable; each times our hot path and the same work done by the ffmpeg
# command line (or a peer on FFmpeg's libraries), and prints each row with ours, the peer's, the
# ratio, the aim and whether it was met. The machine's load is printed before and after: on a
# busy machine the figures are only as steady as the load.
set -u
dir=${1:-build-bench/bench}
status=0
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for b in "$dir"/bench_*; do
  # Only the programs: the build keeps folders of generated sources beside them.
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
