#!/bin/bash
# Runs a command on a private Xvfb server. The server picks a free display itself and writes its
# number once it accepts connections (-displayfd), so nothing depends on a display number or on
# lock files that other servers starting at the same moment race for.
# Usage: with_xvfb.sh COMMAND [ARGS...]   (exit 77 when Xvfb is not installed)
set -u
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb not installed"; exit 77; }

work=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# -noreset: a server resets when its last client leaves, and a client that connects during the
# reset is refused; tests that close a window and start another would fail now and then.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
server=$!
# The number comes with its line break once the server listens; up to twenty seconds.
for _ in $(seq 200); do
    grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { echo "FAIL: Xvfb ended"; cat "$work/xvfb.log"; exit 1; }
    sleep 0.1
done
number=$(grep -m 1 '^[0-9][0-9]*$' "$work/display") ||
    { echo "FAIL: Xvfb named no display"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
"$@"
