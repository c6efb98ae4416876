# Starts a private X server (sourced, not run).
#   xvfb_start DIR [WxHxDEPTH] [XVFB-ARGS...]
#                        Xvfb on a free display (1024x768x24 by default),
#                        no TCP, no reset when its last client goes (a
#                        client connecting during a reset waited up to 20
#                        s); its log in DIR/xvfb.log; sets XVFB_PID and
#                        exports DISPLAY. Returns 1 with a message when it
#                        did not start within 10 seconds.
# The caller stops it (kill "$XVFB_PID") when done.
xvfb_start() {
  local dir=$1 screen=${2:-1024x768x24} i=0
  shift $(($# < 2 ? $# : 2))
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset "$@" 3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
  XVFB_PID=$!
  until [ -s "$dir/display" ]; do
    i=$((i + 1))
    if [ $i -ge 200 ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
      echo "FAIL: Xvfb did not start: $(cat "$dir/xvfb.log")"
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=:$(tr -dc 0-9 <"$dir/display")
}
