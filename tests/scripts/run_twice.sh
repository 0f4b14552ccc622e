#!/usr/bin/env bash
# scripts/run started while its game runs: the second command says so and
# exits with code 3, and the first game runs on. The same when something else
# started a wine server for the prefix. Then the first command, asked to
# stop, ends its own game, wine server and virtual display.
#
# run_twice.sh <checkout> <run folder>
set -uo pipefail
root=$1
export VEMO_RUN_DIR=$2
# The matchmaking stand-in would outlive the test (it is left running for later games).
export VEMO_NO_SERVICE=1
unset DISPLAY
source "$root/scripts/lib.sh"
prefix=$VEMO_RUN_DIR/wineprefix
mkdir -p "$VEMO_RUN_DIR"
log=$VEMO_RUN_DIR/first.log
first=""
outside=""
ours=""

# Ends what the test started; the prefix goes too (700 MB, made in seconds).
cleanup() {
    if [ -n "$first" ]; then
        kill -TERM "$first" 2>/dev/null
        wait "$first" 2>/dev/null
    fi
    if [ -n "$ours" ]; then WINEPREFIX=$prefix "$WINESERVER" -k 2>/dev/null; fi
    if within 10 unserved; then rm -rf "$prefix"; fi
    return 0
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    echo "--- the first scripts/run said:"
    cat "$log"
    # A refusal that names an earlier command's programs: which still hold
    # its claim.
    local p
    for p in $(vemo_claim_holders "$VEMO_RUN_DIR/.claim" | sort -u); do
        echo "--- holds the claim: $p $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
    done
    exit 1
}

# Polls a condition for up to $1 seconds.
within() {
    local limit=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -ge "$limit" ] && return 1
        sleep 0.1
    done
}
running() { kill -0 "$1" 2>/dev/null; }
unserved() { [ -z "$(vemo_prefix_server "$prefix")" ]; }
started() {
    running "$first" || fail "the first scripts/run ended early"
    grep -q 'the game runs (pid' "$log"
}
# Another scripts/run: it must stop with code 3 and say the given line.
refused() {
    local said code
    said=$(timeout 300 "$root/scripts/run" 2>&1)
    code=$?
    echo "scripts/run said: $said"
    [ "$code" = 3 ] || fail "scripts/run exited with $code"
    grep -qF "$1" <<<"$said" || fail "scripts/run did not say: $1"
}

# Emptied here, not by the background job's redirection: that runs in the
# child, and a check racing it would read the previous run's log.
: >"$log"
"$root/scripts/run" >"$log" 2>&1 &
first=$!
# The first start also makes the prefix.
within 600 started || fail "the first game did not start"
game=$(sed -n 's/.*the game runs (pid \([0-9]*\)).*/\1/p' "$log")
display=$(sed -n 's/.*virtual display \(:[0-9]*\) .*/\1/p' "$log")
[ -n "$display" ] || fail "the first scripts/run named no display"
grep -q "import -display $display -window root" "$log" || fail "no way to see the display"
server=$(vemo_prefix_server "$prefix")
[ -n "$server" ] || fail "no wine server serves $prefix"

refused "scripts/run (pid $first) is already running with the Wine prefix $prefix"
running "$game" || fail "the first game is gone"
running "$server" || fail "the first game's wine server is gone"
running "$first" || fail "the first scripts/run is gone"

# Asked to stop, the first command ends what it started.
kill -TERM "$first"
wait "$first"
code=$?
first=""
[ "$code" = 143 ] || fail "the first scripts/run exited with $code"
gone() { ! running "$game" && ! running "$server" && ! xdpyinfo -display "$display" >/dev/null 2>&1; }
within 30 gone || fail "the first game, its server or its display outlived scripts/run"

# A wine server that something else started for the prefix is left alone.
# Its output must not hold the test's.
ours=1
WINEPREFIX=$prefix "$WINESERVER" -p </dev/null >/dev/null 2>&1
serving() { outside=$(vemo_prefix_server "$prefix") && [ -n "$outside" ]; }
within 30 serving || fail "the outside wine server did not start"
refused "a wine server (pid $outside) already serves the Wine prefix $prefix"
running "$outside" || fail "scripts/run ended the outside wine server"
