#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two merges of one update into one program folder, started together, with kill -9 at random
# moments, while a reader dumps the catalogue; after every round the catalogue and the files must
# agree: each listed dictionary has a readable file, no name is listed twice, no Link of the update
# is in more than one row. A last merge, never killed, must then complete the update: every row of
# it in exactly one file, and nothing left behind in the folder but the dictionaries.
#
#   bench/merge-stress.sh [ROUNDS] [BUILD_DIR]      (defaults: 200, build)
#
# Needs a build of augurdex-dict. Prints one line per failed round and a summary; the exit status
# is 1 when any round failed. Not part of ctest: it runs for minutes.
set -u

rounds=${1:-200}
build=${2:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(cd "$here" && realpath "$build/tools/augurdex-dict" 2>/dev/null)
if [[ ! -x "$tool" ]]; then
    echo "merge-stress: $build/tools/augurdex-dict not found; build it first" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/augurdex-merge-stress.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A program folder of the sample dictionaries, and an update that adds rows to some of them and
# makes twelve new ones, each row with a Link of its own.
"$tool" build "$here/data/dictionaries" "$work/original" >/dev/null || exit 2
{
    printf 'names\tKey\tLink\n'
    for i in $(seq 1 400); do
        case $((i % 16)) in
        0) name=Tarot ;;
        1) name=runes ;;
        2) name=ASTROLOGY ;;
        3) name=Numerology ;;
        *) name="Stress $((i % 16))" ;;
        esac
        printf '%s\tKey %d\thttps://stress.test/%d\n' "$name" "$i" "$i"
    done
} >"$work/update.tsv"
"$tool" pack "$work/update.tsv" "$work/update.dll" || exit 2
tail -n +2 "$work/update.tsv" | cut -f3 | sort >"$work/update-links"

# The Links of every file the catalogue lists, one a line; fails (status 1, reason on stderr) when
# the catalogue and the files disagree.
listed_links() {
    local program=$1 catalogue
    catalogue=$("$tool" dump "$program/divination.dll") || { echo "catalogue unreadable" >&2; return 1; }
    local names
    names=$(tail -n +2 <<<"$catalogue" | cut -f1 | tr '[:upper:]' '[:lower:]' | sort)
    if [[ -n $(uniq -d <<<"$names") ]]; then
        echo "listed twice: $(uniq -d <<<"$names" | tr '\n' ' ')" >&2
        return 1
    fi
    local file
    while IFS=$'\t' read -r _ file; do
        if [[ ! -f "$program/$file" || -L "$program/$file" ]]; then
            echo "listed without its file: $file" >&2
            return 1
        fi
        "$tool" dump "$program/$file" | tail -n +2 | cut -f3 || { echo "unreadable: $file" >&2; return 1; }
    done < <(tail -n +2 <<<"$catalogue")
}

failed=0
killed=0
busy=0
reader_failures=0
for round in $(seq 1 "$rounds"); do
    program="$work/program"
    rm -rf "$program"
    cp -a "$work/original" "$program"

    (
        # A reader meanwhile: its reads must never make a merge fail.
        for _ in 1 2 3 4 5 6; do
            "$tool" dump "$program/divination.dll" >/dev/null 2>&1 || echo x
        done
    ) >"$work/reader" &
    reader=$!
    "$tool" merge "$work/update.dll" "$program" >/dev/null 2>"$work/err1" &
    first=$!
    "$tool" merge "$work/update.dll" "$program" >/dev/null 2>"$work/err2" &
    second=$!
    # A merge of this update takes some tens of milliseconds; the kills land before, during and after.
    sleep "0.$(printf '%03d' $((RANDOM % 150)))"
    case $((RANDOM % 4)) in
    0) victims="$first" ;;
    1) victims="$second" ;;
    2) victims="$first $second" ;;
    *) victims="" ;;
    esac
    for pid in $victims; do
        kill -9 "$pid" 2>/dev/null && killed=$((killed + 1))
    done
    statuses=()
    for pid in $first $second; do
        wait "$pid" 2>/dev/null
        statuses+=($?)
    done
    wait "$reader"
    reader_failures=$((reader_failures + $(grep -c x "$work/reader")))

    problem=""
    for i in 0 1; do
        status=${statuses[$i]}
        # 137: killed. 1: gave up waiting for the other (or a failure: see its message).
        if [[ $status == 1 ]]; then
            if grep -q "another merge" "$work/err$((i + 1))"; then
                busy=$((busy + 1))
            else
                problem="merge $((i + 1)) failed: $(cat "$work/err$((i + 1))")"
            fi
        elif [[ $status != 0 && $status != 137 ]]; then
            problem="merge $((i + 1)) ended with status $status: $(cat "$work/err$((i + 1))")"
        fi
    done
    if [[ -z $problem ]]; then
        if ! links=$(listed_links "$program" 2>"$work/why"); then
            problem="after the merges: $(cat "$work/why")"
        elif [[ -n $(grep '^https://stress.test/' <<<"$links" | sort | uniq -d) ]]; then
            problem="after the merges: a row is in two files"
        fi
    fi
    if [[ -z $problem ]]; then
        "$tool" merge "$work/update.dll" "$program" >/dev/null 2>"$work/err3"
        status=$?
        if [[ $status != 0 ]]; then
            problem="the last merge ended with status $status: $(cat "$work/err3")"
        elif ! links=$(listed_links "$program" 2>"$work/why"); then
            problem="after the last merge: $(cat "$work/why")"
        elif ! diff -q <(grep '^https://stress.test/' <<<"$links" | sort) "$work/update-links" >/dev/null; then
            problem="after the last merge: the update's rows are not each in exactly one file"
        elif [[ -n $(ls -A "$program" | grep -v '\.dll$') ]]; then
            problem="left in the folder: $(ls -A "$program" | grep -v '\.dll$' | tr '\n' ' ')"
        fi
    fi
    if [[ -n $problem ]]; then
        failed=$((failed + 1))
        echo "round $round: $problem"
        cp -a "$program" "$work/../augurdex-merge-stress-failed-$round" 2>/dev/null
    fi
done
echo "merge-stress: $rounds rounds, $killed merges killed, $busy gave up waiting," \
    "$reader_failures reads failed, $failed rounds failed"
[[ $failed == 0 ]]
