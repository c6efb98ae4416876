# The object list of a dialog under test (sourced, not run): the program
# started with KV_GUI_OBJECTS=$W/objects rewrites that file (whole, by a
# rename) every second.
#   place NAME       "x y width height" of object NAME on the screen
#   sensitive NAME   1 or 0
#   managed NAME     1 or 0
#   refresh          waits for a list written at least 0.2 s after the call,
#                    which shows what the events sent before the call did
#                    (0.7 s on average, 1.2 s at most); a failure after 5 s
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

place() { sed -n "s/^object $1 id=[0-9-]* \([0-9-]*\) \([0-9-]*\) \([0-9]*\) \([0-9]*\) [01] [01]$/\1 \2 \3 \4/p" "$W/objects"; }
sensitive() { sed -n "s/^object $1 id=[0-9-]* [0-9-]* [0-9-]* [0-9]* [0-9]* \([01]\) [01]$/\1/p" "$W/objects"; }
managed() { sed -n "s/^object $1 id=[0-9-]* [0-9-]* [0-9-]* [0-9]* [0-9]* [01] \([01]\)$/\1/p" "$W/objects"; }

# 0 when the object list was written at or after $1 (milliseconds).
objects_since() {
  local m
  m=$(stat -c %.3Y "$W/objects" 2>/dev/null) || return 1
  [ "${m/./}" -ge "$1" ]
}
refresh() {
  local since
  since=$(($(date +%s%3N) + 200))
  wait_until 5 objects_since "$since" || fail "the object list was not rewritten within 5 s"
}

# Checks that wait (3 s at most) for the list to show what they ask, so that
# a program slow to act on an event makes no false failure:
#   has LINE               the list holds LINE ("feature Duplex None")
#   is_managed NAME 0|1    the object is (not) shown
#   is_sensitive NAME 0|1  the object can (not) be used
has() { wait_until 3 grep -qxF -- "$1" "$W/objects"; }
managed_is() { [ "$(managed "$1")" = "$2" ]; }
sensitive_is() { [ "$(sensitive "$1")" = "$2" ]; }
is_managed() { wait_until 3 managed_is "$1" "$2"; }
is_sensitive() { wait_until 3 sensitive_is "$1" "$2"; }
