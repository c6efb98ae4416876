# Shared by the end-to-end scripts that print to a stand-in printer (sourced,
# not run).
#   scratch              a scratch directory W, removed on exit with every
#                        process whose pid is in PIDS; fail() counts in FAIL
#   raw_printer          a raw TCP listener keeping each job under $W/prt;
#                        its port in PORT; the spooler commands reach no
#                        spooler of the machine's (printer.sh no_spooler)
#   queue_q PPD          a copy of the tool directory in $W/tool with queue q
#                        of the printers file sending to that listener, a
#                        spool root of its own; the scratch directory current
#   received             the listener's next job (N counts them), PJL
#                        stripped, in job.ps; 1 when none came within 10 s
#   job ARGS...          one job of the program to queue q (-t -dq -oDirect
#                        ARGS), its stderr in err, then received
. "$(dirname "${BASH_SOURCE[0]}")/printer.sh"
scratch() {
  W=$(mktemp -d)
  PIDS=()
  trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$W"' EXIT
  FAIL=0
}
fail() { echo "FAIL: $*"; FAIL=1; }

raw_printer() {
  printer_start raw "$W/prt" || exit 1
  PIDS+=("$PRINTER_PID")
  PORT=$PRINTER_PORT
  no_spooler "$W"
}

queue_q() {
  cp -r "$TOOLDIR" "$W/tool"
  echo V5 >"$W/tool/.kv_cfg"
  echo "q 127.0.0.1:$PORT,q $W/tool/ppd/$1 NIS NoGui" >"$W/73xrirovuers"
  export OstrelSpoolRoot=$W/spool
  mkdir -p "$W/spool/q"
  unset OstrelOption_list OstrelCFG DISPLAY PRINTER
  cd "$W" || exit 1
}

received() {
  N=$((${N:-0} + 1))
  for _ in $(seq 200); do [ -e "$W/prt/raw.$N" ] && break; sleep 0.05; done
  [ -e "$W/prt/raw.$N" ] || return 1
  perl -0777 -pe 's/\A.*?^(?=%!)//sm; s/\e%-12345X.*\z//s' "$W/prt/raw.$N" >job.ps
}

job() {
  "$W/tool/kprkvxxtty" -t -dq -oDirect "$@" >out 2>err
  received
}
