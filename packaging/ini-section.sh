#!/bin/sh
# Writes or removes one section of an ODBC ini file (odbcinst.ini, odbc.ini), keeping every
# other section and comment as it stands. Section names compare without regard to case.
#   ini-section.sh set FILE SECTION KEY=VALUE...   replace (or add) [SECTION] with these lines
#   ini-section.sh remove FILE SECTION             drop [SECTION]; no file, nothing to do
set -eu
action=$1 file=$2 section=$3
shift 3
if [ "$action" = remove ] && [ ! -f "$file" ]; then exit 0; fi
mkdir -p "$(dirname "$file")"
tmp="$file.new.$$"
trap 'rm -f "$tmp"' EXIT
# Every line outside [SECTION]; blank lines at the end dropped so that repeated runs keep the
# file the same.
{ [ -f "$file" ] && cat "$file"; true; } | awk -v want="$section" '
  BEGIN { want = tolower(want) }
  /^[ \t]*\[/ {
    name = $0
    sub(/^[ \t]*\[/, "", name); sub(/\].*$/, "", name)
    skip = (tolower(name) == want)
  }
  !skip { lines[n++] = $0 }
  END {
    while (n > 0 && lines[n - 1] ~ /^[ \t\r]*$/) n--
    for (i = 0; i < n; i++) print lines[i]
  }' > "$tmp"
case "$action" in
  set)
    { [ -s "$tmp" ] && echo; echo "[$section]"; for line in "$@"; do echo "$line"; done; } >> "$tmp"
    ;;
  remove) ;;
  *) echo "usage: $0 set|remove FILE SECTION [KEY=VALUE...]" >&2; exit 2 ;;
esac
chmod 644 "$tmp"
mv "$tmp" "$file"
trap - EXIT
