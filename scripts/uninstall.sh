#!/usr/bin/env bash
# Removes what `make install` put in place: the files of the list the install wrote, then the
# program's own data folder once empty. Shared folders (bin, applications, the icon theme) stay.
# Usage: [DESTDIR=staging] uninstall.sh [install_manifest.txt]
# (default build/install_manifest.txt; the list names the files as installed without DESTDIR).
set -euo pipefail

manifest=${1:-build/install_manifest.txt}
if [ ! -f "$manifest" ]; then
  echo "Nothing to remove: $manifest is missing (make install writes it)." >&2
  exit 1
fi

while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  if [ -n "${DESTDIR:-}" ] && [[ "$file" != "$DESTDIR"/* ]]; then file=$DESTDIR$file; fi
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
    echo "Removed $file"
  fi
  # Folders of our own data and documents, from the deepest up to share/kinovanta or
  # share/doc/kinovanta itself, go once empty.
  case "$file" in
    */share/kinovanta/* | */share/doc/kinovanta/*)
      top=${file%/kinovanta/*}/kinovanta
      dir=$(dirname -- "$file")
      while [ "${#dir}" -ge "${#top}" ] && rmdir -- "$dir" 2>/dev/null; do
        dir=$(dirname -- "$dir")
      done
      ;;
  esac
done <"$manifest"
