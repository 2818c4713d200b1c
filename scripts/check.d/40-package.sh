#!/bin/sh
# Installs the build of stage 10 as a user would and runs the installed programs: first
# `cmake --install` into a scratch prefix, then the Debian package CPack makes, unpacked; in CI
# (CI=true, as root) the package is also installed into the system with apt and removed again.
set -eu
cd "$(dirname "$0")/../.."

BUILD=build
[ -f "$BUILD/CMakeCache.txt" ] || scripts/build.sh
cmake --build "$BUILD" -j"$(nproc)" >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen

fail() {
    echo "40-package: $*" >&2
    exit 1
}

# Runs the programs under the root $1 with prefix $2 the way a user would find them.
check_programs() {
    bin="$1$2/bin"
    version=$("$bin/kevo-repair" --version) || fail "$bin/kevo-repair --version failed"
    echo "$version" | grep -qx 'kevo-repair [0-9.]*' || fail "unexpected version line: $version"
    out=$(printf 'GyRCJDMkcyRLJEEkTxsoSg==\n' | "$bin/kevo-repair" --to utf-8 base64-jis) ||
        fail "$bin/kevo-repair could not repair"
    [ "$out" = "こんにちは" ] || fail "$bin/kevo-repair repaired to '$out'"
    "$bin/kevo" --help | grep -q '^Usage: kevo' || fail "$bin/kevo --help failed"
    start_window "$bin"
}

# The window itself: Qt must find its plug-ins from here. Still running after a few seconds is the
# pass (timeout's 124); settings go to a scratch folder of its own. The seconds it is left running
# are spent on the next checks; wait_windows collects every window started so far.
windows=""
start_window() {
    n=$(($(echo "$windows" | wc -w) + 1))
    mkdir -p "$WORK/window$n"
    (
        status=0
        XDG_CONFIG_HOME="$WORK/window$n/config" timeout 5 "$1/kevo" >"$WORK/window$n/log" 2>&1 ||
            status=$?
        echo "$status" >"$WORK/window$n/status"
    ) &
    windows="$windows $n:$!:$1"
}
wait_windows() {
    for w in $windows; do
        n=${w%%:*}
        rest=${w#*:}
        wait "${rest%%:*}" || true
        status=$(cat "$WORK/window$n/status" 2>/dev/null || echo none)
        [ "$status" = 124 ] ||
            fail "${rest#*:}/kevo ended with status $status: $(cat "$WORK/window$n/log")"
    done
    windows=""
}

# Every file a desktop and man(1) look for, and each in a form they accept.
check_files() {
    share="$1$2/share"
    for f in bin/kevo bin/kevo-repair share/man/man1/kevo.1.gz share/man/man1/kevo-repair.1.gz \
        share/doc/kevo/copyright share/doc/kevo/changelog.gz share/applications/kevo.desktop share/icons/hicolor/32x32/apps/kevo.png \
        share/icons/hicolor/64x64/apps/kevo.png share/icons/hicolor/128x128/apps/kevo.png \
        share/icons/hicolor/scalable/apps/kevo.svg; do
        [ -f "$1$2/$f" ] || fail "$1$2/$f was not installed"
    done
    grep -qx 'MimeType=text/plain;message/rfc822;' "$share/applications/kevo.desktop" ||
        fail "the desktop entry does not declare text/plain and message/rfc822"
    if command -v desktop-file-validate >/dev/null 2>&1; then
        desktop-file-validate "$share/applications/kevo.desktop" || fail "invalid desktop entry"
    fi
    # Each manual page describes every mode and long option its program's --help lists.
    for page in kevo kevo-repair; do
        text=$(gzip -dc "$share/man/man1/$page.1.gz" |
            LC_ALL=C groff -man -Tascii -P-cbou -rLL=300n -rHY=0 2>/dev/null)
        usage=$("$1$2/bin/$page" --help)
        words=$(echo "$usage" | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
        words="$words $(echo "$usage" |
            awk '/^Modes:/ { m = 1; next } /^$/ { m = 0 } m && /^  [a-z]/ { print $1 }')"
        for w in $words; do
            echo "$text" | grep -qE -- "(^|[^a-z0-9-])$w([^a-z0-9-]|\$)" ||
                fail "$page.1 does not describe $w, which $page --help lists"
        done
    done
    for page in kevo kevo-repair; do
        warnings=$(gzip -dc "$share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
        [ -z "$warnings" ] || fail "$page.1: $warnings"
        gzip -dc "$share/man/man1/$page.1.gz" |
            grep -q "^\.TH .*\"KEVO $(echo "$version" | cut -d' ' -f2)\"" ||
            fail "$page.1 does not carry the version"
    done
}

# An installation under a prefix of the user's choosing.
cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
check_programs "$WORK/prefix" ""
check_files "$WORK/prefix" ""

# The Debian package.
rm -rf "$BUILD/packages"
(cd "$BUILD" && cpack -G DEB >/dev/null)
set -- "$BUILD"/packages/kevo_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single package: $*"
deb=$1
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libstdc++6 libqt6widgets6 libqt6printsupport6 libicu; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done
dpkg-deb --extract "$deb" "$WORK/root"
[ "$(dpkg-deb --field "$deb" Version)" = "$(echo "$version" | cut -d' ' -f2)" ] ||
    fail "the package version is not the programs' version"
check_programs "$WORK/root" /usr
check_files "$WORK/root" /usr
# The programs are stripped; their symbols are in the -dbgsym package, found by build id.
for program in kevo kevo-repair; do
    file "$WORK/root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
set -- "$BUILD"/packages/kevo-dbgsym_*.ddeb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no debug-symbols package: $*"
symbols=$(dpkg-deb --contents "$1")
echo "$symbols" | grep -q '/usr/lib/debug/.build-id/.*\.debug$' ||
    fail "the debug-symbols package holds no symbols by build id"
# Debian's own package checker: no error. The warnings it still gives are explained in the
# README ("The package"), and shown here.
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error --tag-display-limit 0 "$deb" >&2 || fail "lintian found errors in $deb"
else
    fail "lintian is not installed (scripts/deps.sh installs it)"
fi
wait_windows
echo "40-package: $(basename "$deb"), Depends: $depends" >&2

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    was_installed=$(dpkg-query -W -f='${Status}' kevo 2>/dev/null || true)
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "$PWD/$deb" >/dev/null || fail "apt-get could not install $deb"
    [ "$(command -v kevo-repair)" = /usr/bin/kevo-repair ] || fail "kevo-repair is not on PATH"
    check_programs "" /usr
    # Slim images tell dpkg to leave manual pages out; where they are kept, man must find them.
    if [ -f /usr/share/man/man1/kevo-repair.1 ]; then
        man -w kevo-repair >/dev/null || fail "man does not find kevo-repair"
    fi
    wait_windows
    echo "40-package: installed with apt-get, ran from /usr/bin" >&2
    case "$was_installed" in
    *"install ok installed"*) ;;
    *) dpkg --remove kevo >/dev/null ;;
    esac
fi
