#!/usr/bin/env bash
# Whole-program throughput of tepsal beside cat and base64 on the same input,
# file to file, as the median of alternating runs, and tepsal's peak memory.
#
#   bench/throughput.sh [BUILD_DIR] [MIB] [ROUNDS]
#
# Needs about 5 x MIB of free space in ${TMPDIR:-/tmp}.
set -euo pipefail

build=${1:-build}
mib=${2:-256}
rounds=${3:-7}
tepsal=$(realpath "$build/tepsal")
gen=$(realpath "$build/converter/tests/stream_gen" 2>/dev/null || true)
work=$(mktemp -d "${TMPDIR:-/tmp}/tepsal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Seconds one command takes, its output file removed first so that every run
# creates a new file, as a user's would, and the disk idle (nothing of an
# earlier run still being written back) when it starts.
seconds() {
    local out=$1
    shift
    rm -f "$out"
    sync
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() { # name: runs the alternating rounds for one input file
    local input=$1
    "$tepsal" -s "$input" text
    base64 "$input" > text.b64
    local r
    : > t.cat; : > t.b64; : > t.enc; : > t.catt; : > t.b64d; : > t.dec
    for ((r = 0; r < rounds; r++)); do
        seconds out.cat sh -c "cat '$input' > out.cat" >> t.cat
        seconds out.b64 sh -c "base64 '$input' > out.b64" >> t.b64
        seconds out.enc "$tepsal" -s "$input" out.enc >> t.enc
        seconds out.catt sh -c "cat text > out.catt" >> t.catt
        seconds out.b64d sh -c "base64 -d text.b64 > out.b64d" >> t.b64d
        seconds out.dec "$tepsal" -b text out.dec >> t.dec
    done
    cmp -s out.dec "$input" || { echo "round trip differs!" >&2; exit 1; }
    local cat b64 enc catt b64d dec
    cat=$(median < t.cat); b64=$(median < t.b64); enc=$(median < t.enc)
    catt=$(median < t.catt); b64d=$(median < t.b64d); dec=$(median < t.dec)
    local mb=$mib
    printf '  %-22s %8s s  %8.0f MiB/s\n' "cat input" "$cat" "$(echo "$mb / $cat" | bc -l)"
    printf '  %-22s %8s s  %8.0f MiB/s\n' "base64" "$b64" "$(echo "$mb / $b64" | bc -l)"
    printf '  %-22s %8s s  %8.0f MiB/s\n' "tepsal -s" "$enc" "$(echo "$mb / $enc" | bc -l)"
    printf '  %-22s %8s s\n' "cat six-bit text" "$catt"
    printf '  %-22s %8s s  %8.0f MiB/s\n' "base64 -d" "$b64d" "$(echo "$mb / $b64d" | bc -l)"
    printf '  %-22s %8s s  %8.0f MiB/s\n' "tepsal -b" "$dec" "$(echo "$mb / $dec" | bc -l)"
    printf '  tepsal -s: %.2fx base64, %.2f of cat\n' "$(echo "$b64 / $enc" | bc -l)" "$(echo "$cat / $enc" | bc -l)"
    printf '  tepsal -b: %.2fx base64 -d, %.2f of cat on the text\n' "$(echo "$b64d / $dec" | bc -l)" "$(echo "$catt / $dec" | bc -l)"
}

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

echo "tepsal throughput, $mib MiB, median of $rounds alternating runs, kernels: ${TEPSAL_KERNEL:-auto}"
head -c $((mib * 1024 * 1024)) /dev/urandom > random.bin
echo "random data:"
measure random.bin
head -c $((mib * 1024 * 1024)) /dev/zero | tr '\0' '\377' > ff.bin
echo "0xFF bytes:"
measure ff.bin

echo "peak memory (KiB):"
echo "  tepsal -s, $mib MiB file: $(peak_kib "$tepsal" -s random.bin out.enc)"
echo "  tepsal -b, $mib MiB file: $(peak_kib "$tepsal" -b text out.dec)"
if [ -n "$gen" ]; then
    "$gen" 4295000000 1 | peak_kib "$tepsal" -s /dev/stdin /dev/null > mem.s &
    wait
    echo "  tepsal -s, 4 GiB stream: $(cat mem.s)"
    "$gen" 4295000000 1 | "$tepsal" -s /dev/stdin /dev/stdout | peak_kib "$tepsal" -b /dev/stdin /dev/null > mem.b
    echo "  tepsal -b, 4 GiB stream: $(cat mem.b)"
fi
