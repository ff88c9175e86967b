#!/usr/bin/env bash
# Whole-run benchmark on a pair of real bacterial genomes: vesk against blastn and lastz on the
# same pair in the same run. Prints one Markdown table row per program: wall time, processor
# time (user + system) and peak resident memory.
#
#   bench/genome_pair.sh [first.fasta second.fasta]
#
# Without arguments it compares two Helicobacter pylori strains (G27 and SJM180, about 1.65 Mb
# each) from the Debian package ragout-examples, fetched into bench/work/ (apt-get download,
# no installation). blastn (ncbi-blast+), lastz and GNU time are Debian packages.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
work="$here/work"
mkdir -p "$work"

if [ $# -eq 2 ]; then
  first=$1
  second=$2
else
  examples="$work/ragout/usr/share/doc/ragout/examples"
  if [ ! -d "$examples" ]; then
    (cd "$work" && apt-get download ragout-examples >/dev/null && dpkg -x ragout-examples_*.deb ragout)
  fi
  first="$work/G27.fasta"
  second="$work/SJM180.fasta"
  [ -f "$first" ] || zcat "$examples/H.Pylori/references/G27.fasta.gz" >"$first"
  [ -f "$second" ] || zcat "$examples/H.Pylori/references/SJM180.fasta.gz" >"$second"
fi

[ -x "$top/build/vesk" ] || make -C "$top" build >/dev/null

# shellcheck source=bench/common.sh
source "$here/common.sh"
measure() {  # name, output file, command...
  local name=$1 out=$2
  shift 2
  timed_run 0 "$out" "$work/$name.err" "$@"
  printf '| %s | %.2f s | %.2f s | %.0f MiB |\n' "$name" "$run_wall" "$run_cpu" "$run_peak_mib"
}

echo "| program | wall time | processor time | peak memory |"
echo "|---|---|---|---|"
measure vesk "$work/vesk.out" "$top/build/vesk" "$first" "$second"
if command -v blastn >/dev/null; then
  measure "blastn -task blastn" "$work/blastn.out" blastn -task blastn -query "$first" -subject "$second" -outfmt 6
fi
if command -v lastz >/dev/null; then
  measure lastz "$work/lastz.out" lastz "$first" "$second" --format=general
fi
grep -c '^\*(' "$work/vesk.out" | sed 's/^/vesk alignments: /' >&2
