#!/usr/bin/env bash
# Draws the two dot plots of the README: the virus pair of examples/ and the two H. pylori
# genomes G27 and SJM180 (bench/fetch_genomes.sh puts them in bench/work), with the default
# options, rendered to PNG by rsvg-convert (Debian package librsvg2-bin), and prints the summary
# of each pair.
#
#   docs/dotplots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/vesk ] || make build
[ -f bench/work/G27.fasta ] || bench/fetch_genomes.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
draw() {  # picture name, the two files
  ./build/vesk --quiet --dotplot "$work/$1.svg" --summary "$work/$1.tsv" -o /dev/null "$2" "$3"
  rsvg-convert -f png -o "docs/$1.png" "$work/$1.svg"
  echo "docs/$1.png: $(stat -c %s "docs/$1.png") bytes, from an SVG of $(stat -c %s "$work/$1.svg") bytes"
  cat "$work/$1.tsv"
}
draw dotplot_virus examples/dwv.fasta examples/vdv1.fasta
draw dotplot_pylori bench/work/G27.fasta bench/work/SJM180.fasta
