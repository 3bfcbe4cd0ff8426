# What the console tests share, sourced by each: the build folder ($1), a
# scratch folder with its own tmux server, and the helpers that start a pane,
# type at it and read its screen. Wine gives a program started in a tmux pane
# a Windows console whose key events carry scan codes.
build_dir=$(realpath "$1")
wine=${WINE64:-/usr/lib/wine/wine64}
: "${WINEPREFIX:?the console tests run from tests/windows/run.sh, which sets WINEPREFIX}"
export WINEDEBUG=-all
scratch=$(mktemp -d)
# The tmux server's socket lives in the scratch folder, so it goes with it.
socket=$scratch/tmux.socket
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT

# Writes pane script $1 from standard input: it runs in the scratch
# folder, then shows its status and keeps the pane open to be read.
pane_script() {
  {
    printf '#!/bin/sh\ncd "%s"\n' "$scratch"
    cat
    printf 'echo "status=$?"\nsleep 60\n'
  } >"$scratch/$1"
  chmod +x "$scratch/$1"
}
# Starts pane script $2 in a new 80-column session $1, the one the screen
# is then read from and typed at.
start_pane() {
  tmux -S "$socket" -f /dev/null new-session -d -s "$1" -x 80 -y 24 \
    "env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all '$scratch/$2'"
  target=$1
}

failures=0
screen() { tmux -S "$socket" capture-pane -p -t "$target" -S 0 -E 23; }
type_keys() { tmux -S "$socket" send-keys -t "$target" "$@"; }
# Waits until the screen shows `text` (a grep pattern) `count` times; what
# follows makes no sense without it, so the test ends there if it does not.
wait_for() {
  local text=$1 count=${2:-1}
  for _ in $(seq 100); do
    [ "$(screen | grep -c -- "$text" || true)" -ge "$count" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the screen never showed '$text' ($count):"
  screen
  exit 1
}
expect_line() {
  screen | grep -qx -- "$1" || {
    echo "FAIL: no line '$1' on the screen:"
    screen
    failures=$((failures + 1))
  }
}

printf 'ROSSI,P,6\r\nBIANCHI,L,5\r\n' >"$scratch/team.txt"
# The pane's shell outlives the Ctrl-C that the terminal also sends it.
pane_script run <<SCRIPT
trap true INT
"$wine" "$build_dir/velmor.exe"
SCRIPT

# Ends a console test: the count of failures, or that it passed.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$1: $failures failed"
    exit 1
  fi
  echo "$1: passed"
}
