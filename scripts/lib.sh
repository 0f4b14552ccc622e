# Shared steps of scripts/run and scripts/test: set-up, builds and the Wine
# test bed. Sourced, not run.

VEMO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

vlog() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }

# Installs packages and the cached third-party builds; sets DEPS_x86_64 and
# DEPS_i686 (only DEPS_x86_64 with --game: what the game alone needs).
vemo_setup() {
    local out
    # Commands started later with another HOME (the tests) find the same cache.
    export VEMO_DEPS_CACHE=${VEMO_DEPS_CACHE:-$HOME/.cache/vemo-deps}
    out=$("$VEMO_ROOT/scripts/setup" "$@")
    eval "$(printf '%s\n' "$out" | grep -E '^DEPS_(x86_64|i686)=')"
}

# vemo_build <arch> <tests ON|OFF> [ninja targets...]
# One build at a time per architecture and checkout: scripts/run and
# scripts/test may be started side by side.
vemo_build() {
    local lock=$VEMO_ROOT/build/.$1.lock fd rc=0 first="" t0
    mkdir -p "$VEMO_ROOT/build"
    exec {fd}>"$lock"
    if ! flock -n "$fd"; then
        vlog "waiting for another build of $1 in this checkout"
        flock "$fd"
    fi
    if [ ! -f "$VEMO_ROOT/build/$1/build.ninja" ]; then
        first=1
        vlog "building $1 for the first time: $(vemo_build_estimate "$@"); later builds redo only" \
            "what changed"
    fi
    t0=$(date +%s)
    vemo_build_locked "$@" || rc=$?
    exec {fd}>&-
    if [ -n "$first" ] && [ "$rc" = 0 ]; then vlog "  built $1 in $(($(date +%s) - t0)) s"; fi
    return "$rc"
}

# vemo_build_estimate <arch> <tests> [targets]: how long a first build takes
# on this machine's cores, from the processor time it took on the project's
# machine with an empty compiler cache (core-seconds: the game alone, all of
# x86_64, the 32-bit game and add-on).
vemo_build_estimate() {
    local arch=$1 cores cs
    shift 2
    cores=$(nproc)
    case $arch:$# in
        x86_64:0) cs=2700 ;;
        x86_64:*) cs=620 ;;
        *) cs=340 ;;
    esac
    printf 'about %d min on the %d cores of this machine when they are free (measured: %d' \
        $(((cs / cores + 59) / 60)) "$cores" $(((cs + 30) / 60))
    printf ' processor-minutes; files the shared compiler cache holds take no time)'
}

vemo_build_locked() {
    local arch=$1 tests=$2
    shift 2
    local dir=$VEMO_ROOT/build/$arch deps_var=DEPS_$arch
    local -a opts=()
    vemo_ccache_env && opts=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Line tables only: a crash address still names its file and line, and
    # the objects are a quarter of the size and a quarter quicker to make
    # than with the full debugging information.
    opts+=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$VEMO_ROOT" -B "$dir" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$VEMO_ROOT/cmake/mingw-$arch.cmake" \
            -DVEMO_DEPS="${!deps_var}" -DVEMO_TESTS="$tests" -DVEMO_WERROR=ON "${opts[@]}" \
            >/dev/null &
    else
        cmake "$dir" -DVEMO_DEPS="${!deps_var}" -DVEMO_WERROR=ON "${opts[@]}" >/dev/null &
    fi
    vemo_wait_saying "configuring $arch" $! || return
    vemo_ninja "$dir" "$@"
}

# The compiler cache, when installed: one folder for every checkout of the
# machine, with paths taken relative to the checkout so that two checkouts of
# the same sources share their objects.
vemo_ccache_env() {
    command -v ccache >/dev/null 2>&1 || return 1
    export CCACHE_DIR=${CCACHE_DIR:-${VEMO_DEPS_CACHE:-$HOME/.cache/vemo-deps}/../vemo-ccache}
    export CCACHE_BASEDIR=$VEMO_ROOT CCACHE_NOHASHDIR=1
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
}

# 75 -> "1 min 15 s"
vemo_duration() {
    local s=$1
    if [ "$s" -ge 60 ]; then
        printf '%d min %d s' $((s / 60)) $((s % 60))
    else
        printf '%d s' "$s"
    fi
}

# vemo_wait_saying <what> <pid>: waits for a background job and says every
# minute that it still runs; returns its status.
vemo_wait_saying() {
    local what=$1 pid=$2 t0 next
    t0=$(date +%s)
    next=$((t0 + 60))
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$(date +%s)" -ge "$next" ]; then
            vlog "  still $what, $(vemo_duration $(($(date +%s) - t0))) so far"
            next=$((next + 60))
        fi
        sleep 1
    done
    wait "$pid"
}

# Runs ninja in a build folder on every core. Its own lines are noise
# (warnings and errors are not); while it runs, a line every minute says how
# far it got, so that a long build is not mistaken for a hang.
vemo_ninja() {
    local dir=$1 rc=0 ticker
    shift
    : >"$dir/ninja.log"
    vemo_ninja_ticker "$dir/ninja.log" "$(basename "$dir")" "$(date +%s)" "$BASHPID" &
    ticker=$!
    ninja -C "$dir" "$@" >"$dir/ninja.log" 2>&1 || rc=$?
    kill "$ticker" 2>/dev/null || true
    wait "$ticker" 2>/dev/null || true
    grep -vE '^(\[[0-9]+/[0-9]+\] |ninja: (Entering|no work)|-- )' "$dir/ninja.log" >&2 || true
    return "$rc"
}

# vemo_ninja_ticker <log> <name> <start> <pid>: every minute, while <pid>
# lives, the last "[done/total]" status of the log as a line.
vemo_ninja_ticker() {
    local log=$1 name=$2 t0=$3 parent=$4 next=$(($3 + 60)) now s
    while kill -0 "$parent" 2>/dev/null; do
        sleep 1
        now=$(date +%s)
        [ "$now" -ge "$next" ] || continue
        next=$((next + 60))
        s=$(tail -c 16384 "$log" 2>/dev/null | grep -oE '^\[[0-9]+/[0-9]+\]' | tail -n 1 | tr -d '[]')
        if [ -n "$s" ]; then
            vlog "  building $name: ${s%/*} of ${s#*/} files done, $(vemo_duration $((now - t0))) so far"
        else
            vlog "  building $name: preparing, $(vemo_duration $((now - t0))) so far"
        fi
    done
}

# <command> | vemo_ticking <what>: passes the lines through, and when none
# came for a minute says that <what> still goes on, with the tests ctest has
# started and not finished yet, so a long test is not mistaken for a hang.
vemo_ticking() {
    local what=$1 t0 line rc id
    local -A running=()
    t0=$(date +%s)
    for (( ; ; )); do
        rc=0
        IFS= read -r -t 60 line || rc=$?
        if [ "$rc" = 0 ]; then
            printf '%s\n' "$line"
            if [[ $line =~ ^\ *Start\ +([0-9]+):\ (.*)$ ]]; then
                running[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
            elif [[ $line =~ Test\ +\#([0-9]+): ]]; then
                unset "running[${BASH_REMATCH[1]}]"
            fi
            continue
        fi
        # Above 128 the minute passed; else the output ended.
        if [ "$rc" -le 128 ]; then
            [ -z "$line" ] || printf '%s\n' "$line"
            return 0
        fi
        # A line cut by the timeout is printed as it came.
        [ -z "$line" ] || printf '%s' "$line"
        local names=""
        for id in "${!running[@]}"; do names+=" ${running[$id]}"; done
        vlog "  still $what, $(vemo_duration $(($(date +%s) - t0))) so far${names:+ (running:$names)}"
    done
}

# The native build with Debian's clang (tests/fuzz): the portable libraries
# under the sanitizers, their tests and the fuzz targets, in build/native.
vemo_build_native() {
    local dir=$VEMO_ROOT/build/native
    local -a cache=()
    vemo_ccache_env && cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$VEMO_ROOT/tests/fuzz" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang \
            -DCMAKE_CXX_COMPILER=clang++ "${cache[@]}" >/dev/null
    fi
    vemo_ninja "$dir"
}

# The local stand-in of the matchmaking service (standin/), a native program
# built with the host compiler into build/standin, with its own tests.
vemo_build_standin() {
    local dir=$VEMO_ROOT/build/standin
    local -a cache=()
    vemo_ccache_env && cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$VEMO_ROOT/standin" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=g++ "${cache[@]}" >/dev/null
    fi
    vemo_ninja "$dir"
}

VEMO_STANDIN_DIR=""
# Starts the stand-in for this command (stopped with its wine server) and
# tells the programs under Wine where its ports file and key are.
vemo_start_standin() {
    VEMO_STANDIN_DIR=$1
    "$VEMO_ROOT/scripts/standin" start "$VEMO_STANDIN_DIR"
    export VEMO_STANDIN="Z:$VEMO_STANDIN_DIR"
}

# The Wine environment of a build folder: own prefix, quiet, no Mono/Gecko
# prompts, a HOME whose ALSA default device writes the sound into a file.
vemo_wine_env() {
    local dir=$1
    export WINEPREFIX=$dir/wineprefix
    export WINEDEBUG=-all
    # No debugger on a crash: a faulting program ends at once with its fault.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
    export HOME=$dir/home
    # Nobody reads what the other programs play: it goes nowhere instead of
    # growing a file by 384 kB a second.
    export VEMO_ALSA_FILE=/dev/null
    mkdir -p "$HOME"
    rm -f "$HOME/sound.raw"
    # The file is named by VEMO_ALSA_FILE as each program sees it, so a test
    # that listens has a sink of its own (tests/*/CMakeLists.txt name them).
    # Wine's mixer writes 32-bit float stereo at 48 kHz, and the file starts
    # anew whenever a program opens the device.
    cat >"$HOME/.asoundrc" <<EOF
pcm.!default {
    type file
    slave.pcm "null"
    file {
        @func getenv
        vars [ VEMO_ALSA_FILE ]
        default "$VEMO_ALSA_FILE"
    }
    format "raw"
}
EOF
}

# Makes the prefix once: a virtual desktop (so refresh rate, display modes and
# full-screen devices behave like a real monitor) and fonts for every text the
# game shows. The stamp's number rises whenever the steps change, so older
# prefixes get them too.
vemo_wine_prefix() {
    [ -f "$WINEPREFIX/.vemo-ready-3" ] && return 0
    vlog "preparing the Wine prefix $WINEPREFIX (about 20 s and 700 MB, once)"
    "$WINE" wineboot -i >/dev/null 2>&1 &
    vemo_wait_saying "preparing the Wine prefix" $! || true
    "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1920x1440 /f \
        >/dev/null 2>&1
    # Dialogs and message boxes draw with Tahoma, their caption buttons with
    # Marlett: Wine's own faces, in a folder this loader does not search by
    # itself. The IPA fonts stand in for the Japanese faces the game asks GDI
    # for by name and for the one a Japanese locale gives dialogs, and are
    # linked behind Tahoma for Japanese text in an English locale.
    # A UTF-16 .reg file keeps the names intact whatever the locale.
    local reg=$WINEPREFIX/vemo-fonts.reg
    {
        printf '\xff\xfe'
        printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
            '[HKEY_CURRENT_USER\Software\Wine\Fonts]' \
            '"Path"="Z:\\usr\\share\\wine\\fonts"' '' \
            '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
            '"ＭＳ ゴシック"="IPAGothic"' '"ＭＳ 明朝"="IPAMincho"' '"MS UI Gothic"="IPAPGothic"' |
            iconv -f UTF-8 -t UTF-16LE
    } >"$reg"
    "$WINE" regedit /S "$reg" >/dev/null 2>&1
    "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
        /v Tahoma /t REG_MULTI_SZ /d 'ipagp.ttf,IPAPGothic' /f >/dev/null 2>&1
    "$WINESERVER" -w &
    vemo_wait_saying "preparing the Wine prefix" $! || true
    rm -f "$WINEPREFIX"/.vemo-ready "$WINEPREFIX"/.vemo-ready-2
    touch "$WINEPREFIX/.vemo-ready-3"
}

VEMO_XVFB_PID=""
# Starts a private X display (Xvfb picks a free number) and exports DISPLAY.
vemo_start_xvfb() {
    local fifo n=""
    fifo=$(mktemp -u /tmp/vemo-xvfb.XXXXXX)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1440x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    VEMO_XVFB_PID=$!
    read -r -t 20 n <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$n" ]; then
        vlog "Xvfb did not start"
        return 1
    fi
    export DISPLAY=":$n"
}

# The wine server that serves a prefix, if one runs: prints its pid. A server
# works in a folder named after the prefix's device and inode numbers.
vemo_prefix_server() {
    local prefix=$1 want proc comm cwd
    [ -d "$prefix" ] || return 0
    want=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
    for proc in /proc/[0-9]*; do
        { read -r comm <"$proc/comm"; } 2>/dev/null || continue
        case $comm in wineserver | wineserver32 | wineserver64) ;; *) continue ;; esac
        cwd=$(readlink "$proc/cwd" 2>/dev/null) || continue
        if [ "${cwd##*/}" = "$want" ]; then
            echo "${proc#/proc/}"
            return 0
        fi
    done
}

VEMO_OWN_PREFIX=""
VEMO_CLAIM_FD=""
# vemo_claim <folder> <advice>: the folder that holds this command's Wine
# prefix becomes this command's own for its run. When another command holds
# it, or a wine server already serves its prefix, says so with the advice and
# exits with code 3, touching nothing: a command never ends what it did not
# start. Everything this command starts inherits the claim.
vemo_claim() {
    local dir=$1 advice=$2 fd pid owner server
    mkdir -p "$dir"
    exec {fd}>>"$dir/.claim"
    if ! flock -n "$fd"; then
        read -r pid owner <"$dir/.claim" || true
        if kill -0 "${pid:-0}" 2>/dev/null; then
            vlog "${owner:-another command} (pid $pid) is already running with the Wine prefix" \
                "$dir/wineprefix; it was left alone. $advice"
        else
            vlog "programs started by an earlier ${owner:-command} (pid ${pid:-?}) still use the" \
                "Wine prefix $dir/wineprefix; they were left alone. $advice"
        fi
        exit 3
    fi
    server=$(vemo_prefix_server "$dir/wineprefix")
    if [ -n "$server" ]; then
        vlog "a wine server (pid $server) already serves the Wine prefix $dir/wineprefix;" \
            "it was left alone. Once nothing uses it: WINEPREFIX=$dir/wineprefix $WINESERVER -k"
        exit 3
    fi
    printf '%s %s\n' "$$" "scripts/$(basename "$0")" >"$dir/.claim"
    VEMO_OWN_PREFIX=$dir/wineprefix
    # A program meant to outlive this command closes it (vemo_unclaimed).
    VEMO_CLAIM_FD=$fd
}

# vemo_unclaimed <command...>: runs a command that may leave a program running
# after this command ends (a service for later games) without the claim, so
# that the prefix is free again once this command has ended.
vemo_unclaimed() {
    if [ -n "$VEMO_CLAIM_FD" ]; then
        "$@" {VEMO_CLAIM_FD}>&-
    else
        "$@"
    fi
}

# Ends what this command started, its wine server and its display, however
# the command ends (Ctrl+C included).
vemo_stop_at_exit() {
    trap vemo_stop_wine EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# One persistent wine server for the run, and Wine's background services
# started with their output detached (otherwise they keep ctest's pipes open).
vemo_start_wine() {
    "$WINESERVER" -p
    "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
}

# Starts the desktop holder (tests/support/desktop_holder.cpp) with its output
# detached and waits until the desktop is up, so that no test program starts
# the desktop's process with its own output (ctest would wait for it).
vemo_hold_desktop() {
    local holder=$1 ready=$2 i
    [ -f "$holder" ] || return 0
    rm -f "$ready"
    "$WINE" "$holder" "Z:$ready" </dev/null >/dev/null 2>&1 &
    for ((i = 0; i < 600; ++i)); do
        [ -f "$ready" ] && return 0
        sleep 0.1
    done
    vlog "the desktop holder did not start; a test program may start the desktop"
}

# vemo_end_claim_holders <claim file>: ends what still holds this command's
# claim once its server is gone: everything that holds it was started by this
# command. A Wine program that was still starting when the server ended never
# learns of it and would sleep on for good, holding the claim (and the output
# pipe a reader of it waits on), so the prefix would stay taken.
vemo_end_claim_holders() {
    local claim=$1 p skip=" " q=$BASHPID
    [ -e "$claim" ] || return 0
    # This shell and the shells it runs in hold the claim too.
    while [ -n "$q" ] && [ "$q" -gt 1 ]; do
        skip+="$q "
        q=$(awk '/^PPid:/ { print $2 }' "/proc/$q/status" 2>/dev/null)
    done
    for p in $(vemo_claim_holders "$claim"); do
        [[ $skip == *" $p "* ]] && continue
        kill -KILL "$p" 2>/dev/null || true
    done
}

# vemo_claim_holders <claim file>: the processes that hold it open, one pid
# a line (a process with it open twice is named twice).
vemo_claim_holders() {
    local claim=$1 fd p
    [ -e "$claim" ] || return 0
    for fd in /proc/[0-9]*/fd/*; do
        [ "$fd" -ef "$claim" ] || continue
        p=${fd#/proc/}
        echo "${p%%/*}"
    done
}

# Stops only the server of the prefix this command claimed (and the stand-in
# it started).
vemo_stop_wine() {
    if [ -n "$VEMO_STANDIN_DIR" ]; then
        "$VEMO_ROOT/scripts/standin" stop "$VEMO_STANDIN_DIR" || true
        VEMO_STANDIN_DIR=""
    fi
    if [ -n "$VEMO_OWN_PREFIX" ]; then
        WINEPREFIX=$VEMO_OWN_PREFIX "$WINESERVER" -k >/dev/null 2>&1 || true
    fi
    if [ -n "$VEMO_XVFB_PID" ]; then
        kill "$VEMO_XVFB_PID" 2>/dev/null || true
        wait "$VEMO_XVFB_PID" 2>/dev/null || true
        VEMO_XVFB_PID=""
    fi
    if [ -n "$VEMO_OWN_PREFIX" ]; then
        vemo_end_claim_holders "${VEMO_OWN_PREFIX%/wineprefix}/.claim"
    fi
}

# vemo_second_runs <ctest build folder>: one line naming the programs of the
# last ctest run there that failed (or timed out) and then passed when run
# again. ctest's own log of the run keeps every attempt whole and in order,
# whatever ran beside it, so it is read rather than the console.
vemo_second_runs() {
    local log=$1/Testing/Temporary/LastTest.log names
    if [ ! -f "$log" ]; then
        echo "second runs: unknown (no ctest log in $1)"
        return 0
    fi
    # A first run whose every test passed but that still failed ended badly
    # at its exit: under load Wine's server kills a program that has not
    # vanished within half a second of its end. Named apart, as its evidence.
    names=$(awk '
        /^[0-9]+\/[0-9]+ Test: / { name = $3; passed = 0; failed = 0; next }
        /^\[  PASSED  \] / { passed = 1 }
        /^\[  FAILED  \] / { failed = 1 }
        /^Test (Passed|Failed)\.$/ && name != "" {
            if (!(name in first)) {
                first[name] = $2; order[++n] = name
                atExit[name] = passed && !failed
            }
            last[name] = $2
            name = ""
        }
        END {
            for (i = 1; i <= n; ++i)
                if (first[order[i]] != "Passed." && last[order[i]] == "Passed.")
                    printf "%s%s ", order[i], atExit[order[i]] ? "(at-exit)" : ""
        }' "$log")
    if [ -z "$names" ]; then
        echo "second runs: none"
    else
        echo "second runs: $(wc -w <<<"$names") (failed their first run, passed their second: ${names% };" \
            "(at-exit): every test of the first run passed, the program then ended abnormally at its exit)"
    fi
}
