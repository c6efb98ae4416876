#!/usr/bin/env bash
# The side windows of the graphical print dialog on a private Xvfb, driven by
# real pointer and key events: the text options (landscape, margins in
# centimetres), the custom paper size, the profiles, the PIN of a secure job
# (a mismatch first, then the same PIN twice) and the accounting window. The
# job printed to a file holds exactly those choices, ghostscript reads it,
# and the PIN is nowhere else. Each window is photographed and checked.
set -u
TOOLDIR=${1:?usage: gui_side.sh TOOLDIR}
OUTFILE=/tmp/kvgui_side_$$.ps
. "$(dirname "$0")/lib/gui.sh"
gui_setup "$TOOLDIR"
printf 'first line of the text\nab\tcd\n' > doc.txt
gui_start -dostrel -oUi doc.txt

shot MainWin 400 400 keep

# Text options: landscape, margins in centimetres (converted from half an
# inch), tab size 4.
click tfb
shot tm 200 300 keep
click Layout_2
next_entry MarginUnits
sleep 0.3
pick TabSize 3
refresh
click tmo
refresh
is_managed tm 0 || fail "tm stays after OK"

# Custom paper: 8.5 x 11 inches; OK chooses the custom entry of PageSize.
click ptab_B2
refresh
click CPapSetupButton
shot CPapWin 150 150
typein CustomPaperHeight 11
click cpo
refresh
has "feature PageSize Custom" || fail "custom paper: $(grep '^feature PageSize ' "$W/objects")"
# The second tray is not installed: its entry is insensitive. The
# multi-purpose tray is taken.
pick InputSlot 4
refresh
is_sensitive InputSlot_2 0 || fail "the missing second tray can be chosen"
has "feature InputSlot MPTray" || fail "tray: $(grep '^feature InputSlot ' "$W/objects")"
typein Copies 2

# Profiles: the window lists the built-in entries; closed again.
click csp
shot prw 150 100
click prc
refresh
is_managed prw 0 || fail "prw stays after Cancel"

# A secure job: Print asks for the PIN; two different entries are refused
# with a message, the same PIN twice is taken.
click ptab_B4
refresh
next_entry JobType
refresh
has "feature JobType Secure" || fail "job type: $(grep '^feature JobType ' "$W/objects")"
# Accounting on: after the PIN a window asks for the user.
click ptab_B6
refresh
click acte
click FnOut
xdotool type --delay 20 "$(basename "$OUTFILE")"
click MainPrint
shot sec 100 100 keep
typein secp1 1234
typein secp2 4321
click seco
answer "PIN mismatch"
grep -q "^event seco " "$W/err" || fail "no event of seco"
typein secp1 9876
typein secp2 9876
click seco
shot MeterlogAcct 150 100
typein MeterlogAcctUser 4711
click MeterlogAcctOk
answer "print to file"
gui_end_wait "Print"

# The job holds the PIN, the accounting user, the custom size and the text
# options; the mismatched entries and the PIN appear nowhere else.
[ -s "$OUTFILE" ] || fail "no print file $OUTFILE"
grep -aq "^@PJL SET HOLDKEY = 9876" "$OUTFILE" || fail "no PIN in the job"
grep -a "HOLDKEY" "$OUTFILE" | grep -qv "HOLDKEY = 9876" && fail "a refused PIN reached the job"
grep -aq '^@PJL COMMENT OID_ATT_ACCOUNTING_INFORMATION ".*4711"' "$OUTFILE" || fail "no accounting user in the job"
grep -aq "^%%BeginFeature: \*PageSize Custom" "$OUTFILE" || fail "no custom PageSize feature"
grep -aq "/PageSize \[612 792\]" "$OUTFILE" || fail "custom size is not 8.5 x 11 inches"
grep -aq "90 rotate 36.000000 " "$OUTFILE" || fail "text not landscape with 1.27 cm margins"
grep -aq "(ab  cd)" "$OUTFILE" || fail "tab not 4 wide: $(grep -a 'ab.*cd' "$OUTFILE")"
for f in "$W/out" "$W/err"; do grep -q 9876 "$f" && fail "the PIN is in $(basename "$f")"; done
[ -e "$W/tool/.settings" ] && fail "a job wrote queue settings"
# The last job of the stream (the document; a banner comes first) holds
# exactly the features of the dialog, and ghostscript finds its page.
perl -0777 -ne '@j = split /\e%-12345X/; for (reverse @j) { if (/^(%!.*)\z/sm) { print $1; last } }' "$OUTFILE" >"$W/job.ps"
sed -n 's/^%%BeginFeature: //p' "$W/job.ps" | tr -d '\r' >"$W/features"
cat >"$W/want" <<'EOF2'
*OptionDuplex True
*OptionFinisher True
*OptionTray2 False
*OptionHCF False
*OptionFax True
*BRSleepTime 30
*BRScreen Standard
*ColorModel CMYK
*Resolution 600dpi
*InputSlot MPTray
*MediaType Plain
Custom Page Size Definition
*PageSize Custom
*Duplex DuplexNoTumble
*OutputBin Standard
*BRStaple None
*Jog None
*BRMirror False
Copies 
EOF2
diff "$W/want" "$W/features" >"$W/feature.diff" || fail "the job's features differ: $(cat "$W/feature.diff")"
grep -aq "<< /NumCopies 2 >> setpagedevice" "$W/job.ps" || fail "not 2 copies"
Pages=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$W/job.ps" 2>&1 | grep -c '^%%BoundingBox')
[ "$Pages" -ge 1 ] || fail "ghostscript finds no page: $(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$W/job.ps" 2>&1 | head -3)"

# A delayed print at 11:30 PM: the job holds it.
rm -f "$OUTFILE"
gui_start -dostrel -oUi doc.txt
click ptab_B4
refresh
pick JobType 4
refresh
has "feature JobType Delay" || fail "job type: $(grep '^feature JobType ' "$W/objects")"
typein dt1 11
typein dt2 30
pick ecap 2
typein FnOut "$(basename "$OUTFILE")"
click MainPrint
answer "print to file"
gui_end_wait "delayed Print"
grep -aq '^@PJL SET HOLDUNTIL = "[0-9]\{8\}233000"' "$OUTFILE" ||
  fail "no delay in the job: $(grep -a HOLD "$OUTFILE")"

[ $FAILS = 0 ] && echo "gui_side: all checks passed"
exit $FAILS
