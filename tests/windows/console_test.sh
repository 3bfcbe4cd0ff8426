#!/usr/bin/env bash
# velmor.exe on a real console: the test types at the line editor (across a
# wrapped row too), the key poll and Ctrl-C, and reads the screen back, the è
# of the report included.
# Usage: console_test.sh WINDOWS_BUILD_DIR, with WINEPREFIX and its server
# as run.sh sets them up
set -euo pipefail
source "$(dirname "$0")/console_support.sh"

start_pane velmor run

# The line editor: Left and Delete are keys without a character, which reach
# the editor as a zero byte and their scan code.
wait_for '^Input  file ?$'
type_keys 'txam.txt' Left Left Left Left Left Left Left Delete e Enter
wait_for '^Output file ?$'
# Esc erases the answer, by its key: Wine reports it with no character.
type_keys 'junk' Escape
sleep 0.3
type_keys 'out.txt' Enter
wait_for 'Continuo? (y/n)'
expect_line 'Input  file ? team.txt'
expect_line 'Output file ? out.txt'
# Code page 437's 0x8A written as UTF-16 to the console: the è itself.
expect_line "Non c'è massaggiatore"

# The key poll ignores every key but Y and N, a function key included.
type_keys x F1
sleep 0.5
[ "$(screen | grep -c '^Input  file ?')" -eq 1 ] || {
  echo "FAIL: a key other than Y or N answered the question"
  failures=$((failures + 1))
}
type_keys y
wait_for '^Input  file ?' 2

# An answer longer than the row wraps; editing across the wrap redraws it
# and erasing leaves nothing behind on the row below.
type_keys "$(printf 'x%.0s' $(seq 60))0123456789"
wait_for '^6789$'
type_keys Left Left Left Left Left Left Left Left Left Left Left Left X
wait_for 'xXxx01234$'
wait_for '^56789$'
type_keys BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace \
  BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace
wait_for '^Input  file ? x\{43\}0123456789$'

# Ctrl-C in an answer takes the break path, waits for a key and ends with 130.
type_keys C-c
wait_for '^Input  file ? x\{43\}0123456789\*Break\*$'
wait_for 'Hit any key to return to system'
[ "$(screen | grep -A1 'Break' | tail -1)" = "Hit any key to return to system" ] || {
  echo "FAIL: something was left below the edited answer:"
  screen
  failures=$((failures + 1))
}
sleep 0.5
type_keys q
wait_for '^status=130$'

# The encoded file reads back to the sheet.
decoded=$(cd "$scratch" && "$wine" "$build_dir/velmor-decode.exe" out.txt | od -An -c)
expected=$(od -An -c <"$scratch/team.txt")
[ "$decoded" = "$expected" ] || {
  echo "FAIL: out.txt decodes to: $decoded"
  failures=$((failures + 1))
}

# Decoded text on the console is its screen form: an escape sequence and
# the other control bytes of a line show as code page 437 glyphs and drive
# nothing, on standard output and on CON alike; redirected it stays byte for
# byte.
printf 'ROSSI\033]0;x\007\001,P,6\r\n' >"$scratch/controls.txt"
(cd "$scratch" && printf 'controls.txt\ncontrols.enc\n' | "$wine" "$build_dir/velmor.exe" >/dev/null 2>&1) ||
  true
decoded=$(cd "$scratch" && "$wine" "$build_dir/velmor-decode.exe" controls.enc | od -An -c)
[ "$decoded" = "$(od -An -c <"$scratch/controls.txt")" ] || {
  echo "FAIL: controls.enc decodes redirected to: $decoded"
  failures=$((failures + 1))
}
pane_script controls <<SCRIPT
"$wine" "$build_dir/velmor-decode.exe" controls.enc
"$wine" "$build_dir/velmor-decode.exe" -o con controls.enc
SCRIPT
start_pane controls controls
title=$(tmux -S "$socket" display-message -p -t "$target" '#{pane_title}')
# Alone in the pane's console, each run waits for a key before it ends.
wait_for '^velmor-decode: press any key to close this window$'
type_keys x
wait_for '^velmor-decode: press any key to close this window$' 2
type_keys x
wait_for '^status=0$'
[ "$(screen | grep -cx 'ROSSI←]0;x•☺,P,6')" -eq 2 ] || {
  echo "FAIL: the decoded line is not shown as ROSSI←]0;x•☺,P,6 twice:"
  screen
  failures=$((failures + 1))
}
[ "$(tmux -S "$socket" display-message -p -t "$target" '#{pane_title}')" = "$title" ] || {
  echo "FAIL: decoded text set the pane's title"
  failures=$((failures + 1))
}

# A help line on standard error longer than the row wraps onto the next
# rows, as the screen text does, rather than overwriting its last column.
long_name=squadra-della-domenica-mattina-$(printf 'x%.0s' $(seq 20)).txt
long_record=BIANCHISSIMO-DE-LA-VALLE-DEL-SOLE-$(printf 'y%.0s' $(seq 30)),L,40000
printf 'ROSSI,P,6\r\n%s\r\n' "$long_record" >"$scratch/$long_name"
mkdir "$scratch/redirected"
cp "$scratch/$long_name" "$scratch/redirected/"
printf '%s\nlong.enc\n' "$long_name" >"$scratch/redirected/answers"
# The same run redirected gives the exact lines the screen must show.
(cd "$scratch/redirected" && "$wine" "$build_dir/velmor.exe" <answers >/dev/null 2>help.txt) || true
help_line=$(head -n 1 "$scratch/redirected/help.txt")
[ "${#help_line}" -ge 150 ] || {
  echo "FAIL: the help line is only ${#help_line} characters: $help_line"
  failures=$((failures + 1))
}
pane_script overflow <<SCRIPT
"$wine" "$build_dir/velmor.exe"
SCRIPT
start_pane overflow overflow
wait_for '^Input  file ?$'
type_keys -l "$long_name"
type_keys Enter
wait_for '^Output file ?$'
type_keys long.enc Enter
wait_for 'Hit any key to return to system'
# Each row of the wrapped line holds 80 of its characters, the last the rest.
rows=$(((${#help_line} + 79) / 80))
shown=$(screen | grep -A $((rows - 1)) '^velmor: record 2 of' |
  awk -v rows="$rows" 'NR < rows { printf "%-80s", $0 } NR == rows { printf "%s", $0 }' ||
  true)
[ "$shown" = "$help_line" ] || {
  echo "FAIL: the help line on the screen is not '$help_line':"
  screen
  failures=$((failures + 1))
}
sleep 0.5
type_keys q
wait_for '^status=1$'

# velmor-decode reading the console says how its input ends, and Ctrl-Z then
# Enter at the start of a line ends it. The pane's terminal would take Ctrl-Z
# as its suspend key before Wine's console saw it.
pane_script decode <<SCRIPT
stty susp undef
"$wine" "$build_dir/velmor-decode.exe"
SCRIPT
start_pane decode decode
wait_for 'reading the encoded text as it is typed; Ctrl-Z then Enter at th'
type_keys -l "$(head -n 1 "$scratch/out.txt" | tr -d '\r')"
type_keys Enter
wait_for '^ROSSI,P,6$'
sleep 0.5
[ "$(screen | grep -c '^status=')" -eq 0 ] || {
  echo "FAIL: velmor-decode ended before the end of its input was typed:"
  screen
  failures=$((failures + 1))
}
type_keys C-z Enter
wait_for '^velmor-decode: press any key to close this window$'
sleep 0.5
[ "$(screen | grep -c '^status=')" -eq 0 ] || {
  echo "FAIL: velmor-decode alone in its console did not wait for a key:"
  screen
  failures=$((failures + 1))
}
type_keys x
wait_for '^status=0$'

# Ctrl-C during a job that waits on a slow input ends it as the break key
# does: "*Break*", the words on standard error, the pause and 130, with the
# output holding whole lines.
mkfifo "$scratch/slow"
(while printf 'ROSSI,P,6\r\n'; do sleep 0.05; done >"$scratch/slow") 2>/dev/null &
writer=$!
start_pane job run
wait_for '^Input  file ?$'
type_keys slow Enter
wait_for '^Output file ?$'
type_keys slow.enc Enter
wait_for '^mumble mumble'
sleep 1.5
type_keys C-c
wait_for '^\*Break\*$'
wait_for '^velmor: slow.enc is incomplete: it holds the [0-9]* lines before record [0-9]*;'
wait_for 'Hit any key to return to system'
sleep 0.5
type_keys q
wait_for '^status=130$'
kill "$writer" 2>/dev/null || true
held=$(screen | sed -n 's/^velmor: slow.enc is incomplete: it holds the \([0-9]*\) lines.*/\1/p')
decoded=$(cd "$scratch" && "$wine" "$build_dir/velmor-decode.exe" slow.enc | tr -d '\r' | sort | uniq -c)
[ "$decoded" = "$(printf '%7d ROSSI,P,6' "$held")" ] || {
  echo "FAIL: slow.enc holds other than the $held lines the words give: $decoded"
  failures=$((failures + 1))
}

# Ctrl-C while the output is a full pipe that nobody reads, and no write
# waits at that moment: writing out what was encoded gives up, and the job
# ends by the break path all the same.
"$wine" "$build_dir/tests/windows/pipe_holder.exe" '\\.\pipe\velmor-full' 60 </dev/null >/dev/null 2>&1 &
holder=$!
mkfifo "$scratch/burst"
(
  for _ in $(seq 40); do printf 'ROSSI,P,6\r\n%.0s' $(seq 100); done
  while printf 'ROSSI,P,6\r\n'; do sleep 0.05; done
) >"$scratch/burst" 2>/dev/null &
writer=$!
start_pane full run
wait_for '^Input  file ?$'
type_keys burst Enter
wait_for '^Output file ?$'
type_keys -l '\\.\pipe\velmor-full'
type_keys Enter
wait_for '^mumble mumble'
sleep 1.5
type_keys C-c
wait_for '^\*Break\*$'
wait_for 'Hit any key to return to system'
sleep 0.5
type_keys q
wait_for '^status=130$'
kill "$writer" "$holder" 2>/dev/null || true

# The console by its names is a file the program holds: as the input it is
# trapped, as the output "File already open", and nothing is written to it.
start_pane own run
wait_for '^Input  file ?$'
type_keys CONIN\$ Enter
wait_for '^Output file ?$'
type_keys own.txt Enter
wait_for '^\*ERROR\* File di input non trovato'
wait_for 'Continuo? (y/n)'
type_keys y
wait_for '^Input  file ?' 2
type_keys team.txt Enter
wait_for '^Output file ?' 2
type_keys con Enter
wait_for 'File already open in line'
wait_for '^velmor: cannot write con: it is the console, which the program itself holds open$'
wait_for 'Hit any key to return to system'
sleep 0.5
type_keys q
wait_for '^status=1$'
screen | grep -q '[0-9]\{20\}' && {
  echo "FAIL: code groups were written to the console:"
  screen
  failures=$((failures + 1))
}
# The layer's own view of each name, in a process that has a console.
pane_script unit <<SCRIPT
"$wine" "$build_dir/tests/windows/velmor_unit_tests.exe" \
  --gtest_filter='WindowsConsole.*' >unit.log 2>&1
SCRIPT
start_pane unit unit
wait_for '^status='
grep -q '^\[  PASSED  \] 1 test' "$scratch/unit.log" && ! grep -q SKIPPED "$scratch/unit.log" || {
  echo "FAIL: the console's unit tests did not pass in a console:"
  cat "$scratch/unit.log"
  failures=$((failures + 1))
}

# A redirected round check writes its sections and summary to the file
# alone; the console shows nothing of them.
pane_script round_check <<SCRIPT
"$wine" "$build_dir/velmor-decode.exe" --check controls.enc >round.txt
SCRIPT
start_pane round_check round_check
wait_for '^status=3$'
if screen | grep -q -e '^== ' -e 'controls.enc' || ! grep -q '^== controls.enc' "$scratch/round.txt"; then
  echo "FAIL: a redirected --check showed its text on the console, or left it out of the file:"
  screen
  failures=$((failures + 1))
fi

finish "console test"
