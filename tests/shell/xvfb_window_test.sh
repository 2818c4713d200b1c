#!/bin/bash
# Runs kevo as a real X window under Xvfb and checks it from outside with xdotool: the caption,
# the CAP pane following Caps Lock, and the auto-repair button pressed with the mouse.
# Usage (on an X server, as with_xvfb.sh gives one): xvfb_window_test.sh KEVO SCREENS
set -u
kevo=$1
screens=$2
for tool in xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- kevo's stderr:"
    cat "$work/err" 2>/dev/null
    exit 1
}

export XDG_CONFIG_HOME=$work/config KEVO_DEBUG_STATUS=1 QT_QPA_PLATFORM=xcb
printf 'mail text\r\n' >"$work/letter.txt"

# Waits up to five seconds for a window whose whole caption is $1; prints its id.
find_window() {
    local id
    for _ in $(seq 50); do
        id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# The last status line kevo printed: the five panes joined by "|".
last_status() { grep '^kevo-status: ' "$work/err" | tail -n 1; }
wait_status() {
    for _ in $(seq 50); do
        last_status | grep -q -- "$1" && return 0
        sleep 0.1
    done
    return 1
}

"$kevo" "$work/letter.txt" 2>"$work/err" &
pid=$!
wid=$(find_window 'letter.txt - KEVO') || fail "no window captioned 'letter.txt - KEVO'"
wait_status 'ﾚﾃﾞｨ' || fail "status bar never showed the idle text"

# Start from Caps Lock off, whatever the server had.
if last_status | grep -q '|CAP|'; then xdotool key Caps_Lock; fi
wait_status '^kevo-status: [^|]*|[^|]*||' || fail "CAP pane not blank with Caps Lock off"
xdotool key Caps_Lock
wait_status '|CAP|' || fail "Caps Lock on, but no CAP in the status bar: $(last_status)"
xdotool key Caps_Lock
wait_status '^kevo-status: [^|]*|[^|]*||' || fail "CAP stayed after Caps Lock went off"

kill "$pid"
wait "$pid" 2>/dev/null
pid=

# The auto-repair button, clicked where kevo says it is: without a window manager the window
# never gets the keyboard focus, so a key would not reach it, but a click does.
# A base64 ISO-2022-JP letter: a clear case, repaired at once without the candidates dialog.
fixture=$(dirname "$0")/../fixtures/letter.jis.b64
cp "$fixture" "$work/garbled.txt"
"$kevo" "$work/garbled.txt" 2>"$work/err" &
pid=$!
wid=$(find_window 'garbled.txt - KEVO') || fail "no window captioned 'garbled.txt - KEVO'"
wait_status 'ﾚﾃﾞｨ' || fail "status bar never showed the idle text"
at=
for _ in $(seq 50); do
    at=$(grep '^kevo-buttons: ' "$work/err" | tail -n 1 | grep -o 'button_32783@[0-9]*,[0-9]*')
    [ -n "$at" ] && break
    sleep 0.1
done
[ -n "$at" ] || fail "kevo never said where the auto-repair button is"
# The last positions, once the window has its size.
sleep 0.5
at=$(grep '^kevo-buttons: ' "$work/err" | tail -n 1 | grep -o 'button_32783@[0-9]*,[0-9]*')
xy=${at#*@}
xdotool mousemove --window "$wid" "${xy%,*}" "${xy#*,}" click 1
wait_status 'を修復しました' || fail "the click repaired nothing: $(last_status)"
kill "$pid"
wait "$pid" 2>/dev/null
pid=
# The file itself is only read.
cmp -s "$fixture" "$work/garbled.txt" || fail "garbled.txt changed"

# An untitled start, and the pictures of the window, its toolbar and the About box.
"$kevo" 2>"$work/err" &
pid=$!
find_window 'Untitled - KEVO' >/dev/null || fail "no window captioned 'Untitled - KEVO'"
kill "$pid"
wait "$pid" 2>/dev/null
pid=
mkdir -p "$work/shots"
QT_QPA_PLATFORM=offscreen "$screens" "$work/shots" 2>>"$work/err" || fail "pictures could not be taken"
for png in main-window toolbar about auto-repair candidates save-as attachments; do
    [ -s "$work/shots/$png.png" ] || fail "no $png.png"
done
echo "PASS"
