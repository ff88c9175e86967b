#!/usr/bin/env bash
# Whole runs on many small records: vesk beside blastn against a database of the same records,
# with processor time (user + system), wall time and peak resident memory of each whole process,
# as a Markdown table.
#
#   bench/many_records.sh [case...]     cases: source-first records-first self (default: all)
#
#   source-first    a 10 kb sequence against 100 000 records of 20-200 letters: vesk with the
#                   10 kb sequence as the first file (the one it indexes) and the records as
#                   the second; blastn with the 10 kb sequence as query against a database of
#                   the records
#   records-first   the same two files the other way round: vesk with the records as the first
#                   file; blastn with the records as queries against a database of the 10 kb
#                   sequence
#   self            10 000 such records compared with themselves: vesk with the one file;
#                   blastn with the records as queries against a database of the same records
#
# The inputs come from bench/make_records.py with seed 12 (deterministic; one record in five
# carries a mutated piece of the 10 kb sequence). blastn runs with -task blastn -outfmt 6 and
# -max_target_seqs 1000000, so that, like vesk, it reports every record it aligns (its default
# stops at 500 subjects; that run is timed too, as a reference line below the table).
# makeblastdb's time is given apart. vesk runs with its defaults (format 1) plus VESK_OPTIONS.
# TIMEOUT (seconds, default 900, 0 for none) stops a run; its cells then read "> N s".
# The inputs and outputs go to a temporary folder, kept when BENCH_KEEP=1.
#
# Needs build/vesk (built with `make build` when missing), /usr/bin/python3 and the Debian
# packages ncbi-blast+, time and bc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# shellcheck source=bench/common.sh
source "$here/common.sh"

limit=${TIMEOUT:-900}
vesk_options=${VESK_OPTIONS:-}
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(source-first records-first self)
for name in "${cases[@]}"; do
  case "$name" in
    source-first|records-first|self) ;;
    *) echo "unknown case '$name' (expected source-first, records-first or self)" >&2; exit 1 ;;
  esac
done

prepare_run records blastn makeblastdb
dir=$run_dir
/usr/bin/python3 -B "$here/make_records.py" 12 100000 "$dir/source.fasta" "$dir/records.fasta"
/usr/bin/python3 -B "$here/make_records.py" 12 10000 "$dir/source.fasta" "$dir/records10k.fasta"

database_notes=()
capped_reference=0
database() {  # fasta name: builds and times its blast database, named like it in $dir
  timed_run 0 "$dir/$1.makeblastdb.out" "$dir/$1.makeblastdb.err" \
    makeblastdb -in "$dir/$1.fasta" -dbtype nucl -out "$dir/$1"
  database_notes+=("makeblastdb of $1.fasta: $(run_figures)")
}

row() {  # label, case name, blastn query, blastn database, vesk files...
  local label=$1 name=$2 query=$3 db=$4
  shift 4
  # shellcheck disable=SC2086  # the options are words
  timed_run "$limit" "$dir/$name.vesk.out" "$dir/$name.vesk.err" "$top/build/vesk" $vesk_options "$@"
  local vesk_figures vesk_cpu=$run_cpu vesk_stopped=$run_timed_out vesk_split="user $run_user s, system $run_sys s"
  vesk_figures=$(run_figures)
  timed_run "$limit" "$dir/$name.blastn.out" "$dir/$name.blastn.err" \
    blastn -task blastn -query "$query" -db "$db" -outfmt 6 -max_target_seqs 1000000
  printf '| %s | %s | %s | %s |\n' "$label" "$vesk_figures" "$(run_figures)" \
    "$(cpu_ratio "$vesk_cpu" "$run_cpu" "$vesk_stopped" "$run_timed_out")"
  echo "$name: vesk $(grep -c '^\*(' "$dir/$name.vesk.out" || true) alignments ($vesk_split), blastn $(wc -l <"$dir/$name.blastn.out") hits" >&2
}

# The databases are built before the table so that their times stay out of it.
for name in "${cases[@]}"; do
  case "$name" in
    source-first) database records; capped_reference=1 ;;
    records-first) database source ;;
    self) database records10k ;;
  esac
done

echo "vesk options: ${vesk_options:-(defaults)}; $(machine_line)"
echo
echo "| case | vesk cpu / wall / peak | blastn cpu / wall / peak | cpu ratio |"
echo "|---|---|---|---|"
for name in "${cases[@]}"; do
  case "$name" in
    source-first)
      row "10 kb sequence (first file) vs 100 000 records" "$name" \
        "$dir/source.fasta" "$dir/records" "$dir/source.fasta" "$dir/records.fasta" ;;
    records-first)
      row "100 000 records (first file) vs 10 kb sequence" "$name" \
        "$dir/records.fasta" "$dir/source" "$dir/records.fasta" "$dir/source.fasta" ;;
    self)
      row "10 000 records, self comparison" "$name" \
        "$dir/records10k.fasta" "$dir/records10k" "$dir/records10k.fasta" ;;
  esac
done
echo
for note in "${database_notes[@]}"; do echo "- $note"; done
if [ "$capped_reference" = 1 ]; then
  timed_run "$limit" "$dir/capped.blastn.out" "$dir/capped.blastn.err" \
    blastn -task blastn -query "$dir/source.fasta" -db "$dir/records" -outfmt 6
  echo "- blastn of the 10 kb sequence against the records with its default -max_target_seqs 500: $(run_figures), $(wc -l <"$dir/capped.blastn.out") hits"
fi
