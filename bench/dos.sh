#!/usr/bin/env bash
# TEPSAL.COM's speed under DOSBox, both editions (the 8086 one, TEPSAL.COM,
# and the clang one, TEPSALC.COM), in turn within each round: encode and
# decode 1 MiB, beside a copy of the same file through the same DOS calls in
# blocks of the clang edition's size (BENCH.COM), on cycles=max and on a fixed
# cycle count. Times are DOS's own clock (hundredths of a second, in steps of
# a 55 ms tick), so DOSBox's start is not in them; each step runs REPEAT times
# between two readings of the clock, and the median of ROUNDS is shown. A
# ratio is the clang edition's time over the 8086 one's: above 1, the 8086
# edition is the faster.
#   bench/dos.sh [DOS_BUILD_DIR] [ROUNDS] [FIXED_CYCLES] [REPEAT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-dos}
rounds=${2:-5}
fixed=${3:-50000}
repeat=${4:-4}
[ -f "$build/TEPSAL.COM" ] && [ -f "$build/TEPSALC.COM" ] && [ -f "$build/BENCH.COM" ] || {
    cmake -S . -B "$build" --toolchain cmake/dos.cmake > /dev/null
    cmake --build "$build" -j 6 > /dev/null
}
# The block sizes TEPSAL.COM reads in: bytes to encode, characters to decode.
encode_block=$(grep -Po 'encode_block = \K[0-9]+' converter/convert_dos.cpp)
decode_block=$(grep -Po 'decode_block = \K[0-9]+' converter/convert_dos.cpp)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() { # cycles-setting
    local dir=$work/$1
    mkdir -p "$dir/c"
    cp "$build/TEPSAL.COM" "$build/TEPSALC.COM" "$build/BENCH.COM" "$dir/c"/
    head -c 1048576 /dev/urandom > "$dir/c/DATA.BIN"
    {
        times() { for ((i = 0; i < repeat; ++i)); do printf '%s\r\n' "$1"; done; }
        for ((r = 0; r < rounds; ++r)); do
            printf 'BENCH CLOCK >>T.TXT\r\n'
            times "BENCH COPY DATA.BIN COPY.BIN $encode_block"
            printf 'BENCH CLOCK >>T.TXT\r\n'
            times 'TEPSAL -s DATA.BIN DATA.TXT'
            printf 'BENCH CLOCK >>T.TXT\r\n'
            times 'TEPSALC -s DATA.BIN DATAC.TXT'
            printf 'BENCH CLOCK >>T.TXT\r\n'
            times "BENCH COPY DATA.TXT COPY.TXT $decode_block"
            printf 'BENCH CLOCK >>T.TXT\r\n'
            times 'TEPSAL -b DATA.TXT DATA.BAK'
            printf 'BENCH CLOCK >>T.TXT\r\n'
            times 'TEPSALC -b DATAC.TXT DATAC.BAK'
            printf 'BENCH CLOCK >>T.TXT\r\n'
        done
    } > "$dir/c/RUN.BAT"
    printf '[dosbox]\nmemsize=16\n[cpu]\ncore=dynamic\ncycles=%s\n[mixer]\nnosound=true\n' "$1" \
        > "$dir/dosbox.conf"
    printf '[autoexec]\nmount c "%s"\nc:\ncall RUN.BAT\nexit\n' "$dir/c" >> "$dir/dosbox.conf"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$dir \
        timeout 600 dosbox -conf "$dir/dosbox.conf" < /dev/null > /dev/null 2>&1
    for f in DATA.BAK DATAC.BAK; do
        cmp -s "$dir/c/DATA.BIN" "$dir/c/$f" || { echo "dos.sh: the round trip failed"; exit 1; }
    done
    cmp -s "$dir/c/DATA.TXT" "$dir/c/DATAC.TXT" || { echo "dos.sh: the texts differ"; exit 1; }
    local text
    text=$(stat -c %s "$dir/c/DATA.TXT")
    # Each round: copy, encode (8086, clang), copy of the text, decode (8086,
    # clang); the median of each.
    tr -d '\r' < "$dir/c/T.TXT" |
        awk -v rounds="$rounds" -v repeat="$repeat" -v text="$text" -v cycles="$1" '
        function median(i,    r, j, v, n, tmp) {
            n = 0
            for (r = 0; r < rounds; ++r) v[++n] = d[r, i]
            for (r = 2; r <= n; ++r)
                for (j = r; j > 1 && v[j - 1] > v[j]; --j) {
                    tmp = v[j]
                    v[j] = v[j - 1]
                    v[j - 1] = tmp
                }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        { t[NR] = $1 }
        END {
            for (r = 0; r < rounds; ++r)
                for (i = 1; i <= 6; ++i) {
                    x = t[r * 7 + i + 1] - t[r * 7 + i]
                    if (x < 0) x += 8640000
                    d[r, i] = x < 1 ? 1 : x
                }
            for (i = 1; i <= 6; ++i) m[i] = median(i)
            mib = 1024 * repeat; kib = text / 1024 * repeat
            printf "cycles=%s: encode 8086 %.0f KB/s, clang %.0f KB/s, ratio %.2f", cycles,
                mib / (m[2] / 100), mib / (m[3] / 100), m[3] / m[2]
            printf " (copy %.0f KB/s); ", mib / (m[1] / 100)
            printf "decode 8086 %.0f KB/s, clang %.0f KB/s (of text), ratio %.2f",
                kib / (m[5] / 100), kib / (m[6] / 100), m[6] / m[5]
            printf " (copy %.0f KB/s)\n", kib / (m[4] / 100)
        }'
}
run max
run "fixed $fixed"
