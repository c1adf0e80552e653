#!/usr/bin/env bash
# Writes the notices the build ships into DEST: one text per library and font
# and the index.txt that lists them, one "FILE  TITLE" line each.
#
#   write_notices.sh DEST NOTICE...
#
# A NOTICE is "FILE|TITLE|SOURCE": FILE the notice's name below DEST (ending
# in .txt, letters, digits, '.', '_', '-' and '/' only), SOURCE either
# "deb:PACKAGE", the copyright file of an installed Debian package, whose
# version is added to the title, or the path of a licence text. A missing
# source is reported and left out; the shipped-notices test then fails.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: write_notices.sh DEST FILE|TITLE|SOURCE..." >&2
  exit 2
fi
dest=$1
shift
mkdir -p "$dest"

# Replaces a file only when its text changes, so rebuilds touch nothing.
put() {
  local target=$1 temporary
  mkdir -p "$(dirname "$target")"
  temporary=$(mktemp "$target.XXXXXX")
  cat > "$temporary"
  if cmp -s "$temporary" "$target"; then
    rm -f "$temporary"
  else
    mv -f "$temporary" "$target"
    chmod 644 "$target"
  fi
}

index="# The notices of the libraries and fonts this build contains: FILE  TITLE
"
for notice in "$@"; do
  IFS='|' read -r file title source <<< "$notice"
  if [[ ! "$file" =~ ^[A-Za-z0-9._/-]+\.txt$ || "$file" == *..* || "$file" == /* ]]; then
    echo "write_notices.sh: bad notice file name '$file'" >&2
    exit 2
  fi
  if [[ "$source" == deb:* ]]; then
    package=${source#deb:}
    text="/usr/share/doc/$package/copyright"
    version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
    if [ -n "$version" ]; then
      title="$title $version"
    fi
  else
    text=$source
  fi
  if [ ! -s "$text" ]; then
    echo "write_notices.sh: warning: $text is missing, so '$title' has no notice (run scripts/setup.sh)" >&2
    continue
  fi
  put "$dest/$file" < "$text"
  index+="$file  $title
"
done
printf '%s' "$index" | put "$dest/index.txt"
