#!/usr/bin/env bash
# Fetches the bacterial genomes of the whole-run benchmarks into bench/work/ as plain FASTA:
# the Debian package ragout-examples is downloaded (apt-get download, no installation) and
# unpacked there once.
#
#   G27.fasta, SJM180.fasta        Helicobacter pylori G27 and SJM180 (1.65 Mb each)
#   SJM180_contigs.fasta           SJM180 as 183 contigs
#   DH1.fasta, MG1655.fasta        Escherichia coli DH1 and MG1655 (4.6 Mb each)
#   H1.fasta, O395.fasta           Vibrio cholerae H1 and O395 (two chromosomes each)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work="$here/work"
mkdir -p "$work"
examples="$work/ragout/usr/share/doc/ragout/examples"
if [ ! -d "$examples" ]; then
  (cd "$work" && apt-get download ragout-examples >/dev/null && dpkg -x ragout-examples_*.deb ragout)
fi
fetch() {  # name, path under the examples folder
  [ -s "$work/$1.fasta" ] || zcat "$examples/$2" >"$work/$1.fasta"
}
fetch G27 H.Pylori/references/G27.fasta.gz
fetch SJM180 H.Pylori/references/SJM180.fasta.gz
fetch SJM180_contigs H.Pylori/SJM180_contigs.fasta.gz
fetch DH1 E.Coli/references/DH1.fasta.gz
fetch MG1655 E.Coli/references/MG1655-K12.fasta.gz
fetch H1 V.Cholerae/references/H1.fasta.gz
fetch O395 V.Cholerae/references/O395.fasta.gz
