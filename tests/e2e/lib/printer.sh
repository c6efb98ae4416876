# Stand-in printers on loopback for the end-to-end tests and the demo, and
# the spooler commands kept off the machine's spooler (sourced, not run).
#   printer_start MODE DIR [PORT]
#                        printer.pl MODE on 127.0.0.1 (a free port, or PORT)
#                        keeping its jobs in DIR, its log in DIR.log; sets
#                        PRINTER_PID and PRINTER_PORT. Returns 1 with a
#                        message when it did not start within 5 seconds.
# The caller stops it (kill "$PRINTER_PID") when done.
KV_PRINTER_PL=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/printer.pl

printer_start() {
  local i=0
  mkdir -p "$2"
  rm -f "$2.port"
  perl "$KV_PRINTER_PL" "$1" "$2.port" "$2" ${3:+"$3"} </dev/null >"$2.log" 2>&1 &
  PRINTER_PID=$!
  until [ -s "$2.port" ]; do
    i=$((i + 1))
    if [ $i -ge 100 ] || ! kill -0 "$PRINTER_PID" 2>/dev/null; then
      echo "FAIL: the stand-in printer did not start: $(cat "$2.log")"
      return 1
    fi
    sleep 0.05
  done
  PRINTER_PORT=$(cat "$2.port")
}

#   no_spooler DIR       points the spooler commands (lp, lpr, lpstat) at a
#                        socket below DIR where nothing listens: the program's
#                        hand-off reaches no spooler of the machine's (which
#                        may send jobs anywhere) and falls back as it does
#                        when a queue is unknown
no_spooler() {
  export CUPS_SERVER=$1/no-spooler.sock
  unset PRINTER LPDEST
}

#   sample_printer TOOL DIR
#                        a raw stand-in printer keeping its jobs in DIR, and
#                        the sample queue ostrel of TOOL (a copy of the tool
#                        directory) sent to it, with no PostScript name, so
#                        nothing is looked up; the printer directory, made
#                        below $OstrelSpoolRoot, in SAMPLE_SPOOL; no_spooler
#                        DIR.
#                        Sets PRINTER_PID and PRINTER_PORT as printer_start.
sample_printer() {
  printer_start raw "$2" || return 1
  mkdir -p "$OstrelSpoolRoot"
  "$1/kvqadmin" -add ostrel -printer "127.0.0.1:$PRINTER_PORT" -lprq lp -ppd ostrel7300.ppd -conn 0 -banner 1 \
    -features 1 >"$2.kvqadmin" 2>&1 || { echo "FAIL: ostrel not sent to the stand-in printer: $(cat "$2.kvqadmin")"; return 1; }
  SAMPLE_SPOOL=$OstrelSpoolRoot/127.0.0.1:$PRINTER_PORT
  no_spooler "$2"
}
