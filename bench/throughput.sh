#!/usr/bin/env bash
# Whole-program throughput of tepsal, each figure beside the floor it is held
# to, measured in the same rounds on the same input:
#
#   write floor     dd writing as many bytes as tepsal writes, from memory
#                   into a new file
#   one-write floor one write(2) of the finished output, from a buffer made
#                   ready beforehand, into a new file whose space was reserved
#                   first (bench/write_floor): no program can put those bytes
#                   into a file faster
#   chain floor     the exact scalar checksum chain alone over the same bytes
#                   in memory, a byte at a time (bench/chain_floor, which
#                   also times the eight-byte chain tepsal falls back to)
#   pipeline floor  a stage that does no work in the same pipeline, reading
#                   its input and writing as many bytes as tepsal, 1 MiB
#                   blocks, both pipes raised to 1 MiB (bench/pipe_floor)
#
# with cat and base64 beside them, the runs into /dev/null (no writing at
# all), a 2-core series, the thread count tepsal chose, and peak memory.
#
#   bench/throughput.sh [BUILD_DIR] [MIB] [ROUNDS]
#
# Environment: CORES2 the two cores of the 2-core series (default 0,1);
# B64_ROUNDS how many of the rounds run base64 too (default 3); BEFORE the
# build directory of another tepsal (an earlier version, say) to run in the
# same rounds beside this one, file to file, into /dev/null, in pipelines and
# on 2 cores; TEPSAL_THREADS, if set, reaches tepsal as it is.
# Pin the whole script with taskset to keep other work off its cores.
# Needs about 6 x MIB of free space in ${TMPDIR:-/tmp}.
set -euo pipefail

build=$(realpath "${1:-build}")
mib=${2:-256}
rounds=${3:-11}
cores2=${CORES2:-0,1}
b64_rounds=${B64_ROUNDS:-3}
tepsal=$build/tepsal
chain_floor=$build/bench/chain_floor
pipe_floor=$build/bench/pipe_floor
write_floor=$build/bench/write_floor
threads=$build/bench/threads
gen=$build/converter/tests/stream_gen
before=${BEFORE:+$(realpath "$BEFORE")/tepsal}
for tool in "$tepsal" "$chain_floor" "$pipe_floor" "$write_floor" "$threads" $before; do
    [ -x "$tool" ] || { echo "throughput.sh: $tool is not built" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tepsal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# One timed run of a shell command, appended to the file of its case. Every
# run starts alike: its output (out.NAME) removed, so that it creates a new
# file as a user's would, and the disk synced, so that nothing of an earlier
# run is still being written back. The output is removed again at once, so
# that no run leaves the next one hundreds of MiB to write back.
run() {
    local name=$1 command=$2
    rm -f "out.$name"
    sync
    local start=$EPOCHREALTIME
    sh -c "$command" || { echo "throughput.sh: failed: $command" >&2; exit 1; }
    local end=$EPOCHREALTIME
    rm -f "out.$name"
    echo "$end - $start" | bc -l >> "t.$name"
}

# base64 is far slower than the rest; it stands beside them for comparison
# only, in the first few rounds.
run_b64() { [ "$r" -ge "$b64_rounds" ] || run "$@"; }

# The chain floor times itself: the chain alone, without the reading. The
# eight-byte chain's time goes to NAME8.
run_chain() {
    local name=$1 input=$2 line
    line=$("$chain_floor" "$input")
    echo "$line" | cut -d' ' -f1 >> "t.$name"
    echo "$line" | cut -d' ' -f3 >> "t.${name}8"
}

# The one-write floor times itself: the write alone, its output made anew.
run_write() {
    local name=$1 source=$2
    rm -f "out.$name"
    sync
    "$write_floor" "$source" "out.$name" >> "t.$name"
    rm -f "out.$name"
}

# The same case for the tepsal of BEFORE, when there is one.
run_before() {
    local name=$1 command=$2
    [ -n "$before" ] || return 0
    run "b_$name" "${command//$tepsal/$before}"
}

median() { sort -g "t.$1" | awk '{ v[NR] = $1 } END { printf "%.4f", v[int((NR + 1) / 2)] }'; }

# name [label]: the median of a case, in seconds and MiB/s of data.
show() {
    printf '    %-34s %8s s %7.0f MiB/s\n' "${2:-$1}" "$(median "$1")" \
        "$(echo "$mib / $(median "$1")" | bc -l)"
}

# name label: the case beside the same for BEFORE's tepsal, and how much faster.
show_both() {
    show "$1" "$2"
    [ -n "$before" ] || return 0
    printf '    %-34s %8s s %7.0f MiB/s, now %.2fx as fast\n' "  before" "$(median "b_$1")" \
        "$(echo "$mib / $(median "b_$1")" | bc -l)" \
        "$(echo "$(median "b_$1") / $(median "$1")" | bc -l)"
}

# The ratios show three decimals, rounded towards a miss, so that a miss
# never shows the target's own figure beside NOT MET.
# floor case target label: floor / case, which must reach the target.
ratio_at_least() {
    local r
    r=$(echo "scale=3; $(median "$1") / $(median "$2")" | bc)
    printf '    %-54s %6.3f  (target >= %s: %s)\n' "$4" "$r" "$3" \
        "$(echo "$r >= $3" | bc -l | sed 's/1/met/;s/0/NOT MET/')"
}

# case floor target label: case / floor, which must stay within the target.
ratio_at_most() {
    local r
    r=$(echo "x = $(median "$1") / $(median "$2"); scale = 3; r = x / 1
        if (r < x) r += 0.001; r" | bc -l)
    printf '    %-54s %6.3fx (target <= %s: %s)\n' "$4" "$r" "$3" \
        "$(echo "$r <= $3" | bc -l | sed 's/1/met/;s/0/NOT MET/')"
}

# The rounds for one kind of data: every case once per round, in turn, so
# that a slow spell of the disk falls on all of them alike.
measure() {
    local data=$1 text=$2 b64=$3 kind=$4
    local data_bytes text_bytes
    data_bytes=$(stat -c %s "$data")
    text_bytes=$(stat -c %s "$text")
    local dd="dd if=/dev/zero of=out.NAME bs=1M iflag=count_bytes status=none"
    local dd_text="$dd count=$text_bytes" dd_data="$dd count=$data_bytes"
    local two="taskset -c $cores2"
    rm -f t.*
    local r
    for ((r = 0; r < rounds; r++)); do
        # File to file.
        run dd_s "${dd_text//NAME/dd_s}"
        run_write wf_s "$text"
        run enc "$tepsal -s $data out.enc"
        run_before enc "$tepsal -s $data out.b_enc"
        run_b64 b64 "base64 $data > out.b64"
        run cat "cat $data > out.cat"
        run dd_b "${dd_data//NAME/dd_b}"
        run_write wf_b "$data"
        run dec "$tepsal -b $text out.dec"
        run_before dec "$tepsal -b $text out.b_dec"
        run_b64 b64d "base64 -d $b64 > out.b64d"
        run catt "cat $text > out.catt"
        # Nothing written at all.
        run dn_s "$tepsal -s $data /dev/null"
        run_before dn_s "$tepsal -s $data /dev/null"
        run dn_b "$tepsal -b $text /dev/null"
        run_before dn_b "$tepsal -b $text /dev/null"
        # Pipelines.
        run p_floor_s "cat $data | $pipe_floor $data_bytes $text_bytes | cat > /dev/null"
        run p_enc "cat $data | $tepsal -s /dev/stdin /dev/stdout | cat > /dev/null"
        run_before p_enc "cat $data | $tepsal -s /dev/stdin /dev/stdout | cat > /dev/null"
        run_b64 p_b64 "cat $data | base64 | cat > /dev/null"
        run p_cat "cat $data | cat | cat > /dev/null"
        run p_floor_b "cat $text | $pipe_floor $text_bytes $data_bytes | cat > /dev/null"
        run p_dec "cat $text | $tepsal -b /dev/stdin /dev/stdout | cat > /dev/null"
        run_before p_dec "cat $text | $tepsal -b /dev/stdin /dev/stdout | cat > /dev/null"
        run_b64 p_b64d "cat $b64 | base64 -d | cat > /dev/null"
        # Two cores, tepsal and its floor alike.
        run dd2_s "$two ${dd_text//NAME/dd2_s}"
        run enc2 "$two $tepsal -s $data out.enc2"
        run_before enc2 "$two $tepsal -s $data out.b_enc2"
        run dd2_b "$two ${dd_data//NAME/dd2_b}"
        run dec2 "$two $tepsal -b $text out.dec2"
        run_before dec2 "$two $tepsal -b $text out.b_dec2"
        run dn2_s "$two $tepsal -s $data /dev/null"
        run_before dn2_s "$two $tepsal -s $data /dev/null"
        run dn2_b "$two $tepsal -b $text /dev/null"
        run_before dn2_b "$two $tepsal -b $text /dev/null"
        run_chain chain "$data"
    done
    "$tepsal" -b "$text" out.check
    cmp -s out.check "$data" || { echo "throughput.sh: the round trip differs" >&2; exit 1; }
    rm -f out.check

    echo "  file to file:"
    show dd_s "write floor, the text's bytes"
    show wf_s "one-write floor, the text's bytes"
    show_both enc "tepsal -s"
    show b64 "base64"
    show cat "cat"
    show dd_b "write floor, the data's bytes"
    show wf_b "one-write floor, the data's bytes"
    show_both dec "tepsal -b"
    show b64d "base64 -d"
    show catt "cat of the text"
    show chain "chain floor (in memory)"
    show chain8 "eight-byte chain (in memory)"
    echo "  into /dev/null:"
    show_both dn_s "tepsal -s"
    show_both dn_b "tepsal -b"
    echo "  pipelines (cat IN | STAGE | cat > /dev/null):"
    show p_floor_s "pipeline floor, as tepsal -s"
    show_both p_enc "tepsal -s"
    show p_b64 "base64"
    show p_cat "cat"
    show p_floor_b "pipeline floor, as tepsal -b"
    show_both p_dec "tepsal -b"
    show p_b64d "base64 -d"
    echo "  on 2 cores ($cores2):"
    show dd2_s "write floor, the text's bytes"
    show_both enc2 "tepsal -s"
    show dd2_b "write floor, the data's bytes"
    show_both dec2 "tepsal -b"
    show_both dn2_s "tepsal -s into /dev/null"
    show_both dn2_b "tepsal -b into /dev/null"
    echo "  ratios ($kind):"
    printf '    %-54s %5.2f\n' "tepsal -s, the fraction of its one-write floor" \
        "$(echo "$(median wf_s) / $(median enc)" | bc -l)"
    printf '    %-54s %5.2f\n' "tepsal -b, the fraction of its one-write floor" \
        "$(echo "$(median wf_b) / $(median dec)" | bc -l)"
    if [ "$kind" = random ]; then
        ratio_at_least dd_s enc 0.90 "tepsal -s of its write floor"
        ratio_at_least dd_b dec 0.85 "tepsal -b of its write floor"
    else
        ratio_at_most enc chain 1.15 "tepsal -s against the chain floor"
        ratio_at_most dec chain 1.15 "tepsal -b against the chain floor"
    fi
    ratio_at_least p_floor_s p_enc 0.90 "tepsal -s of the pipeline floor"
    ratio_at_least p_floor_b p_dec 0.90 "tepsal -b of the pipeline floor"
    if [ "$kind" = random ]; then
        ratio_at_least dd2_s enc2 0.85 "tepsal -s of its write floor, 2 cores"
        ratio_at_least dd2_b dec2 0.75 "tepsal -b of its write floor, 2 cores"
    fi
    printf '    %-54s %5.2fx\n' "tepsal -s against base64" \
        "$(echo "$(median b64) / $(median enc)" | bc -l)"
    printf '    %-54s %5.2fx\n' "tepsal -b against base64 -d" \
        "$(echo "$(median b64d) / $(median dec)" | bc -l)"
}

# Peak memory of the command after the file for it, in KiB.
peak_kib() {
    local to=$1
    shift
    /usr/bin/time -o "$to" -f %M "$@"
}

echo "tepsal throughput, $mib MiB, median of $rounds alternating runs," \
    "kernels: ${TEPSAL_KERNEL:-auto}, threads: $("$threads")" \
    "($(nproc) cores; on 2 cores: $(taskset -c "$cores2" "$threads"))${before:+, before: $before}"
head -c $((mib * 1024 * 1024)) /dev/urandom > random.bin
head -c $((mib * 1024 * 1024)) /dev/zero | tr '\0' '\377' > ff.bin
for kind in random ff; do
    "$tepsal" -s $kind.bin $kind.txt
    base64 $kind.bin > $kind.b64
done
echo "random data:"
measure random.bin random.txt random.b64 random
echo "0xFF bytes:"
measure ff.bin ff.txt ff.b64 ff

echo "peak memory (KiB):"
peak_kib mem "$tepsal" -s random.bin out.enc
echo "  tepsal -s, $mib MiB file: $(cat mem)"
peak_kib mem "$tepsal" -b random.txt out.dec
echo "  tepsal -b, $mib MiB file: $(cat mem)"
cat random.bin | peak_kib mem "$tepsal" -s /dev/stdin /dev/stdout | cat > /dev/null
echo "  tepsal -s, in a pipeline: $(cat mem)"
cat random.txt | peak_kib mem "$tepsal" -b /dev/stdin /dev/stdout | cat > /dev/null
echo "  tepsal -b, in a pipeline: $(cat mem)"
if [ -x "$gen" ]; then
    "$gen" 4295000000 1 | peak_kib mem "$tepsal" -s /dev/stdin /dev/null
    echo "  tepsal -s, 4 GiB stream:  $(cat mem)"
    "$gen" 4295000000 1 | "$tepsal" -s /dev/stdin /dev/stdout |
        peak_kib mem "$tepsal" -b /dev/stdin /dev/null
    echo "  tepsal -b, 4 GiB stream:  $(cat mem)"
fi
