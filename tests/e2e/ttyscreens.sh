#!/bin/bash
# The exact screens of the text print dialog for the sample PPD, in English
# and in German, on a real pseudo-terminal: the main menu (centred title,
# numbered lines, dot leaders, bracketed values, key lines, prompt) and the
# sub-menu of its first group. The wanted screens are files under
# tests/data/screens, one per language and menu. $1 is the installed tool
# directory.
set -u
TOOLDIR=${1:?usage: ttyscreens.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
WANT=$HERE/../data/screens
. "$HERE/lib/tty.sh" "$TOOLDIR"

# screens OUT: the transcript OUT cut at its form feeds into OUT.1, OUT.2...
# (each screen from the form feed to the key echoed after its prompt).
screens() {
  python3 - "$1" <<'PY'
import sys
path = sys.argv[1]
parts = open(path, "rb").read().split(b"\f")
for i, part in enumerate(parts[1:], 1):
    open("%s.%d" % (path, i), "wb").write(b"\f" + part)
PY
}

# Open the first group, leave it with its Cancel key, cancel the job.
for lang in en_US de_DE; do
  LANG=$lang.UTF-8 ARGS="-t -dostrel -oUi doc.txt" drive $lang 2 c c
  [ "$(cat "$W/$lang.rc")" = 0 ] || fail "$lang: exit $(cat "$W/$lang.rc")"
  screens "$W/$lang"
  cmp -s "$W/$lang.1" "$WANT/main.$lang.txt" ||
    fail "$lang main menu differs: $(diff "$WANT/main.$lang.txt" "$W/$lang.1")"
  cmp -s "$W/$lang.2" "$WANT/group.$lang.txt" ||
    fail "$lang group menu differs: $(diff "$WANT/group.$lang.txt" "$W/$lang.2")"
done

exit $FAIL
