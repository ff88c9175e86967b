#!/usr/bin/env bash
# Whole runs at the limits of the input, with processor time (user + system), wall time and
# peak resident memory of each whole process, as a Markdown table:
#
#   bench/limits.sh [case...]    cases: large-second large-first many-records heavy-seeds heavy-seeds-30
#                                (default: all but large-first)
#
#   large-second   a 200 Mb single record (make_large_record.py, seed 5) as the second file,
#                  against the 2 000 letters copied from it as the first: the memory of
#                  reading, about one byte per letter, plus the tables of a 2 kb chunk
#   large-first    the same two files the other way round, forward strand only (-r 0): the
#                  200 Mb record is indexed; needs about 5 GB (see bench/README.md)
#   many-records   100 000 records of 20-200 letters (make_records.py, seed 12) as the second
#                  file against its 10 kb source
#   heavy-seeds    32 seeds of 20 bits each on the two viruses of examples/
#   heavy-seeds-30 the same with 32 seeds of 30 bits, the heaviest the command line takes
#
# LARGE_LENGTH (default 200000000) sets the record's length. Each run's standard output is
# checked for the alignment the inputs plant, where there is one. The inputs and outputs go
# to a temporary folder, kept when BENCH_KEEP=1.
#
# Needs build/vesk (built with `make build` when missing), /usr/bin/python3 and the Debian
# packages time and bc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# shellcheck source=bench/common.sh
source "$here/common.sh"

length=${LARGE_LENGTH:-200000000}
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(large-second many-records heavy-seeds heavy-seeds-30)
prepare_run limits
dir=$run_dir
vesk=$top/build/vesk

# 32 patterns of $1 '#' (2 bits each), each with its own joker positions: the halves of the
# '#' apart by 0 to 31 jokers.
heavy_seeds() {
  local i patterns=() left right
  left=$(printf '%*s' $(($1 / 2)) '' | tr ' ' '#')
  right=$(printf '%*s' $(($1 - $1 / 2)) '' | tr ' ' '#')
  for i in $(seq 0 31); do
    patterns+=("$left$(printf '%*s' "$i" '' | tr ' ' '-')$right")
  done
  (IFS=,; echo "${patterns[*]}")
}

rows=()
row() {  # label, letters of the largest input or "", expected line start or "", vesk arguments...
  local label=$1 letters=$2 expected=$3
  shift 3
  timed_run 0 "$dir/out.txt" "$dir/err.txt" "$vesk" "$@"
  local found=
  if [ -n "$expected" ]; then
    if grep -q "^$expected" "$dir/out.txt"; then found=" (planted alignment found)"; else found=" (planted alignment MISSING)"; fi
  fi
  local per_letter=n/a
  [ -z "$letters" ] || per_letter=$(printf '%.2f' "$(echo "$run_peak_mib * 1048576 / $letters" | bc -l)")
  rows+=("| $label$found | $(run_cpu_text) | $(printf '%.1f s' "$run_wall") | $(printf '%.0f MiB' "$run_peak_mib") | $per_letter |")
}

for name in "${cases[@]}"; do
  case "$name" in
    large-second|large-first)
      [ -f "$dir/large.fasta" ] ||
        /usr/bin/python3 -B "$here/make_large_record.py" 5 "$length" "$dir/large.fasta" "$dir/query.fasta"
      end=$((length - 3000)) begin=$((length - 4999))
      if [ "$name" = large-second ]; then
        row "$length-letter record as the second file, against 2 000 letters" "$length" "1	2000	$begin	$end	" \
          -d 3 "$dir/query.fasta" "$dir/large.fasta"
      else
        row "$length-letter record as the first file, -r 0, against 2 000 letters" "$length" "$begin	$end	1	2000	" \
          -r 0 -d 3 "$dir/large.fasta" "$dir/query.fasta"
      fi
      ;;
    many-records)
      /usr/bin/python3 -B "$here/make_records.py" 12 100000 "$dir/source.fasta" "$dir/records.fasta"
      letters=$(grep -v '>' "$dir/records.fasta" | tr -d '\n' | wc -c)
      row "100 000 records (20-200 letters) as the second file, against 10 000 letters" "$letters" "" -d 3 "$dir/source.fasta" "$dir/records.fasta"
      ;;
    heavy-seeds)
      row "32 seeds of 20 bits, virus pair" "" "" -d 3 -p "$(heavy_seeds 10)" \
        "$top/examples/dwv.fasta" "$top/examples/vdv1.fasta"
      ;;
    heavy-seeds-30)
      row "32 seeds of 30 bits, the heaviest weight, virus pair" "" "" -d 3 -p "$(heavy_seeds 15)" \
        "$top/examples/dwv.fasta" "$top/examples/vdv1.fasta"
      ;;
    *) echo "unknown case '$name' (expected large-second, large-first, many-records, heavy-seeds or heavy-seeds-30)" >&2; exit 1 ;;
  esac
done

echo "$(machine_line)"
echo
echo "| run | processor time | wall time | peak memory | peak bytes per letter |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
