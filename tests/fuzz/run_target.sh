#!/usr/bin/env bash
# Runs one libFuzzer target for VESK_FUZZ_SECONDS seconds (default 25):
#
#   run_target.sh <target> <corpus folder> <artifact folder> [libFuzzer options...] -- <seed folders...>
#
# New inputs go to the corpus folder (kept between runs in the build tree), never to the seed
# folders of the repository. Standard output and error of the target are closed (-close_fd_mask)
# so that vesk's progress and reports stay out of the log; libFuzzer's and the sanitizers'
# reports still show. The status is libFuzzer's: non-zero on any crash, hang, leak or report.
set -euo pipefail
target=$1 corpus=$2 artifacts=$3
shift 3
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift
seconds=${VESK_FUZZ_SECONDS:-25}
mkdir -p "$corpus" "$artifacts"
exec "$target" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 \
  -artifact_prefix="$artifacts/" -rss_limit_mb=4096 "${options[@]}" "$corpus" "$@"
