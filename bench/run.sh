#!/usr/bin/env bash
# Runs each benchmark with quillo, Perl and Python on the same input, checks that the three
# outputs are identical, and prints the time ratios and peak memory.
#   bench/run.sh [NAME...]        (default: every bench/NAME.sno)
# A benchmark is NAME.sno with NAME.pl and NAME.py; NAME.gen, when present, is a shell script
# that writes the input to the file named by its first argument (made once and cached in
# build/bench-data/).  The programs read the input on standard input.  NAME.args, when
# present, holds quillo's options in place of "-b" (for example a larger -d).
set -euo pipefail
cd "$(dirname "$0")/.."
QUILLO=${QUILLO:-build/release/quillo}
[ -x "$QUILLO" ] || { echo "build quillo first (cmake --workflow --preset release)"; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }
mkdir -p build/bench-data
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in bench/*.sno; do names+=("$(basename "$f" .sno)"); done
fi
measure() {  # measure OUT CMD...: runs CMD, prints "seconds peak-KiB"
  local out=$1; shift
  /usr/bin/time -f "%e %M" -o build/bench-data/time.txt "$@" <"$input" >"$out"
  cat build/bench-data/time.txt
}
printf "%-14s %9s %9s %9s %12s %12s  %s\n" benchmark quillo/s perl/s python/s quillo/perl quillo/python "peak KiB (q/pl/py)"
for n in "${names[@]}"; do
  input=/dev/null
  if [ -f "bench/$n.gen" ]; then
    input=build/bench-data/$n.in
    [ -f "$input" ] || bash "bench/$n.gen" "$input"
  fi
  opts=(-b)
  [ -f "bench/$n.args" ] && read -ra opts <"bench/$n.args"
  read -r tq mq < <(measure build/bench-data/$n.q.out "$QUILLO" "${opts[@]}" "bench/$n.sno")
  read -r tp mp < <(measure build/bench-data/$n.pl.out perl "bench/$n.pl")
  read -r ty my < <(measure build/bench-data/$n.py.out python3 "bench/$n.py")
  status=ok
  cmp -s build/bench-data/$n.q.out build/bench-data/$n.pl.out || status="OUTPUT DIFFERS (perl)"
  cmp -s build/bench-data/$n.q.out build/bench-data/$n.py.out || status="OUTPUT DIFFERS (python)"
  rp=$(awk -v a="$tq" -v b="$tp" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  ry=$(awk -v a="$tq" -v b="$ty" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf "%-14s %9s %9s %9s %12s %12s  %s/%s/%s %s\n" "$n" "$tq" "$tp" "$ty" "$rp" "$ry" "$mq" "$mp" "$my" "$status"
done
