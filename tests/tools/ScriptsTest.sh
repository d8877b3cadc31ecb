#!/usr/bin/env bash
# The checks scripts/test runs around the build: the session's tool check, the CI
# skip check and the folder layer check, each fed a fault it must report.
# Usage: ScriptsTest.sh SOURCE_DIR
set -uo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# --- A tool hidden from the PATH stops the session at its start, naming its package.
# The PATH holds every tool the check knows but one, and the few commands the
# session's first lines use.
while read -r hidden package; do
    bin="$work/bin-$hidden"
    mkdir -p "$bin"
    while read -r program _; do
        [[ "$program" == "$hidden" ]] || ln -sf "$(command -v "$program")" "$bin/$program"
    done < <("$root/scripts/check-tools" --list)
    ln -sf "$(command -v dirname)" "$bin/dirname"
    ln -sf "$(command -v bash)" "$bin/bash"
    output="$(env -u ORVELO_TEST_SESSION_INNER PATH="$bin" bash "$root/scripts/test-session" true 2>&1)"
    status=$?
    [[ $status -ne 0 ]] || fail "session started without $hidden"
    [[ "$output" == *"$hidden is missing; install the Debian package $package"* ]] ||
        fail "hiding $hidden: expected a line naming $package, got: $output"
    [[ $(grep -c . <<<"$output") -eq 1 ]] || fail "hiding $hidden: more than one line: $output"
done <<'EOF'
xdotool xdotool
mimetype libfile-mimeinfo-perl
secret-tool libsecret-tools
EOF
"$root/scripts/check-tools" || fail "the session's own PATH lacks a tool"

# --- A ctest log with a skipped test fails CI; one where everything ran passes.
cat >"$work/skipped.log" <<'EOF'
 1/3 Test #1: ui.Kit ...........................   Passed    0.10 sec
 2/3 Test #2: capture_x11.X11CaptureTest.Grab ..***Skipped   0.20 sec
 3/3 Test #3: app.Launch ........................   Passed    1.00 sec

100% tests passed, 0 tests failed out of 3

The following tests did not run:
	  2 - capture_x11.X11CaptureTest.Grab (Skipped)
EOF
output="$("$root/scripts/ctest-skips" "$work/skipped.log" 2>&1)" &&
    fail "a skipped test passed the skip check"
[[ "$output" == *"capture_x11.X11CaptureTest.Grab (Skipped)"* ]] ||
    fail "the skip check did not name the skipped test: $output"
grep -v -e 'did not run' -e '(Skipped)' "$work/skipped.log" >"$work/clean.log"
"$root/scripts/ctest-skips" "$work/clean.log" || fail "a clean log failed the skip check"

# --- A lower folder including a higher one, and two features including each other,
# are reported with the include that does it; a layered tree passes.
core="$work/core"
mkdir -p "$core"/{foundation,platform,ui,capture,history,app}
echo '#include "foundation/Clock.h"' >"$core/platform/Grab.cpp"
echo '#include "history/CaptureHistory.h"' >"$core/capture/Pipeline.cpp"
echo '#include "capture/CaptureEngine.h"' >"$core/app/AppDelegate.cpp"
python3 "$root/scripts/check-layers" "$core" >"$work/layers.out" 2>&1 || fail "a layered tree failed: $(cat "$work/layers.out")"
echo '#include "app/AppDelegate.h"' >>"$core/ui/Theme.cpp"
echo '#include "capture/CaptureResult.h"' >"$core/history/Entry.h"
python3 "$root/scripts/check-layers" "$core" >"$work/layers.out" 2>&1 && fail "an upward include passed"
grep -q '^ui/Theme.cpp:1: ui/ may not include app/' "$work/layers.out" ||
    fail "the upward include was not named: $(cat "$work/layers.out")"
grep -q 'feature folders include each other: capture, history' "$work/layers.out" ||
    fail "the feature cycle was not named: $(cat "$work/layers.out")"
grep -q 'history/Entry.h:1: history/ includes capture/' "$work/layers.out" ||
    fail "the include closing the cycle was not named: $(cat "$work/layers.out")"

# --- Tests on seats: two at once get separate displays, buses, keyrings, sound
# servers, homes and temporary folders; a seat is free again when its test ends, even if the test left a
# process behind; a third test waits for a free seat instead of sharing one.
seat_probe="$work/seat-probe"
cat >"$seat_probe" <<'PROBE'
#!/usr/bin/env bash
out="$1"
printf '%s\n' "$DISPLAY" "$DBUS_SESSION_BUS_ADDRESS" "$PULSE_SERVER" "$HOME" "$TMPDIR" \
    "$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | awk '/boolean/ {print $2}')" \
    "$(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2}')" >"$out"
sleep 300 </dev/null >/dev/null 2>&1 &
echo $! >"$out.leftover"
sleep "${2:-1}"
PROBE
chmod +x "$seat_probe"
seat_script="$work/seats.sh"
cat >"$seat_script" <<SEATS
#!/usr/bin/env bash
seat="$root/scripts/test-seat"
"\$seat" "$seat_probe" "$work/a" 2 & first=\$!
"\$seat" "$seat_probe" "$work/b" 2 & second=\$!
sleep 0.5
start=\$(date +%s%N)
timeout 20 "\$seat" "$seat_probe" "$work/c" 0
waited=\$(( (\$(date +%s%N) - start) / 1000000 ))
wait \$first \$second
echo "\$waited" >"$work/waited"
kill \$(cat "$work/a.leftover" "$work/b.leftover" "$work/c.leftover") 2>/dev/null
true
SEATS
chmod +x "$seat_script"
env -u ORVELO_TEST_SESSION_INNER -u ORVELO_TEST_SEATS_ROOT ORVELO_TEST_SEATS=2 \
    bash "$root/scripts/test-session" "$seat_script" >"$work/seats.out" 2>&1 ||
    fail "the session with two seats failed: $(cat "$work/seats.out")"
if [[ -s "$work/a" && -s "$work/b" && -s "$work/c" ]]; then
    mapfile -t a <"$work/a"
    mapfile -t b <"$work/b"
    for i in 0 1 2 3 4; do
        [[ -n "${a[$i]}" && "${a[$i]}" != "${b[$i]}" ]] ||
            fail "two tests at once shared a seat (line $((i + 1)): '${a[$i]}' and '${b[$i]}')"
    done
    [[ "${a[5]}" == true && "${b[5]}" == true ]] || fail "a seat had no keyring: '${a[5]}' '${b[5]}'"
    [[ -n "${a[6]}" ]] || fail "a seat's display did not answer"
    waited="$(cat "$work/waited" 2>/dev/null || echo 0)"
    ((waited >= 1000)) || fail "a third test did not wait for a free seat (it waited ${waited} ms)"
else
    fail "a test on a seat did not run: $(cat "$work/seats.out")"
fi

# --- The real tree is layered.
python3 "$root/scripts/check-layers" "$root/OrveloCaptureCore" || fail "the core's folders are not layered"

if ((failures > 0)); then
    echo "$failures checks failed" >&2
    exit 1
fi
echo "all script checks passed"
