#!/usr/bin/env bash
# Every text the station shows (its window, its set-up) has its translation in each shipped language:
# the translation files are brought up to date from the sources in a scratch
# folder, and any text left unfinished there is named.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lupdate=$(command -v lupdate || true)
[ -n "$lupdate" ] || lupdate=/usr/lib/qt6/bin/lupdate
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root"/src/station/translations/*.ts "$scratch"/
"$lupdate" -silent -I "$root/src" "$root/src/station" "$root/src/production/Job.cpp" "$root/src/production/LineSetup.cpp" -ts "$scratch"/*.ts -no-obsolete -locations none >/dev/null
failed=0
for ts in "$scratch"/*.ts; do
  missing=$(python3 - "$ts" <<'PY'
import re, sys, html
s = open(sys.argv[1], encoding='utf-8').read()
for m in re.finditer(r'<source>([^<]*)</source>\s*<translation type="unfinished"', s):
    print('  ' + html.unescape(m.group(1)))
PY
)
  if [ -n "$missing" ]; then
    echo "$(basename "$ts"): not translated:"
    echo "$missing"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "translations: every text of the station is translated"
exit $failed
