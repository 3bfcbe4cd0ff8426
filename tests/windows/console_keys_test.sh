#!/usr/bin/env bash
# The Windows habits of both programs on a real console: Ctrl-C with the
# answers from a file and during velmor-decode -o, a file dropped on
# velmor.exe, and the keys that end typed input.
# Usage: console_keys_test.sh WINDOWS_BUILD_DIR, with WINEPREFIX and its
# server as run.sh sets them up
set -euo pipefail
source "$(dirname "$0")/console_support.sh"

# With the answers from a file, Ctrl-C during the job is the break all the
# same: "*Break*", the words, whole lines and 130, with no pause, since no
# key can be read.
mkfifo "$scratch/slow"
(while printf 'ROSSI,P,6\r\n'; do sleep 0.05; done >"$scratch/slow") 2>/dev/null &
writer=$!
printf 'slow\r\nanswered.enc\r\n' >"$scratch/answers.txt"
pane_script answered <<SCRIPT
trap true INT
"$wine" "$build_dir/velmor.exe" < answers.txt
SCRIPT
start_pane answered answered
wait_for '^mumble mumble'
sleep 1.5
type_keys C-c
wait_for '^status=130$'
kill "$writer" 2>/dev/null || true
expect_line '\*Break\*'
screen | grep -q 'Hit any key' && {
  echo "FAIL: a pause with the answers from a file:"
  screen
  failures=$((failures + 1))
}
held=$(screen | sed -n 's/^velmor: answered.enc is incomplete: it holds the \([0-9]*\) lines.*/\1/p')
decoded=$(cd "$scratch" && "$wine" "$build_dir/velmor-decode.exe" answered.enc | tr -d '\r' | sort | uniq -c)
[ -n "$held" ] && [ "$decoded" = "$(printf '%7d ROSSI,P,6' "$held")" ] || {
  echo "FAIL: answered.enc holds other than the ${held:-unsaid} lines the words give: $decoded"
  screen
  failures=$((failures + 1))
}

# Ctrl-C while velmor-decode -o reads a slow input removes its temporary
# file and leaves the file it names as it was.
printf 'ROSSI,P,6\r\n%.0s' $(seq 300) >"$scratch/many.txt"
(cd "$scratch" && printf 'many.txt\nmany.enc\nn\n' | "$wine" "$build_dir/velmor.exe" /N >/dev/null 2>&1) ||
  true
printf 'kept\r\n' >"$scratch/kept.txt"
mkfifo "$scratch/groups"
(while IFS= read -r line; do printf '%s\n' "$line"; sleep 0.05; done <"$scratch/many.enc" \
  >"$scratch/groups") 2>/dev/null &
writer=$!
pane_script decode_out <<SCRIPT
trap true INT
"$wine" "$build_dir/velmor-decode.exe" -o kept.txt groups
SCRIPT
start_pane decode_out decode_out
for _ in $(seq 100); do
  compgen -G "$scratch/.velmor-*" >/dev/null && break
  sleep 0.1
done
compgen -G "$scratch/.velmor-*" >/dev/null || {
  echo "FAIL: no temporary file while decoding"
  failures=$((failures + 1))
}
sleep 0.5
type_keys C-c
# The pane's terminal echoes the key as ^C before the status.
wait_for 'status=130$'
kill "$writer" 2>/dev/null || true
! compgen -G "$scratch/.velmor-*" || {
  echo "FAIL: the temporary file was left"
  failures=$((failures + 1))
}
[ "$(cat "$scratch/kept.txt")" = $'kept\r' ] || {
  echo "FAIL: kept.txt was changed: $(od -c "$scratch/kept.txt" | head -3)"
  failures=$((failures + 1))
}

# A file dropped on velmor.exe is its one word: it stands as the first
# answer, confirmed by Enter, with no note about the command line.
pane_script dropped <<SCRIPT
"$wine" "$build_dir/velmor.exe" team.txt
SCRIPT
start_pane dropped dropped
wait_for '^Input  file ? team.txt$'
type_keys Enter
wait_for '^Output file ?$'
type_keys dropped.enc Enter
wait_for 'Continuo? (y/n)'
type_keys n
wait_for '^status=0$'
screen | grep -q 'typed at the prompts' && {
  echo "FAIL: a note about the dropped file's name:"
  screen
  failures=$((failures + 1))
}
[ -s "$scratch/dropped.enc" ] || {
  echo "FAIL: the dropped file was not encoded"
  failures=$((failures + 1))
}

# At a prompt Ctrl-D is a key like any other, as in every console program,
# and Ctrl-Z then Enter on an empty answer is the end of the input.
pane_script ending <<SCRIPT
stty susp undef
"$wine" "$build_dir/velmor.exe"
SCRIPT
start_pane ending ending
wait_for '^Input  file ?$'
type_keys C-d
sleep 0.5
screen | grep -q -e 'past end' -e '^status=' && {
  echo "FAIL: Ctrl-D ended the input on Windows:"
  screen
  failures=$((failures + 1))
}
type_keys C-z Enter
wait_for 'Input past end of file in line'
sleep 0.5
type_keys q
wait_for '^status=1$'

finish "console keys test"
