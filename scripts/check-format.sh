#!/usr/bin/env bash
# Fails when a tracked C++ source differs from the repository's .clang-format, naming each file.
# Run from anywhere: scripts/check-format.sh [source dir]. Fix with clang-format -i <file>.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (apt-get install clang-format)" >&2
  exit 1
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  # A copy without its history: every source outside the build folders.
  mapfile -t files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "no sources found" >&2; exit 1; }

bad=()
for f in "${files[@]}"; do
  [ -e "$f" ] || continue
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "${#bad[@]} of ${#files[@]} sources differ from .clang-format:"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "${#files[@]} sources follow .clang-format"
