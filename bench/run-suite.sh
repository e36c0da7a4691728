#!/usr/bin/env bash
# Runs the engine's benchmark suite from a build folder (default build/bench) and prints its
# figures in one table: throughput against libvterm, scrollback memory, and the end-to-end
# path through orvik-run against a plain pty reader. Extra arguments go to bench_throughput.
set -euo pipefail

build=${1:-build/bench}
shift || true
bin=$build/bench
orvik_run=$build/tools/orvik-run/orvik-run
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

echo "== machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores," \
     "load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC');" \
     "$(git rev-parse --short HEAD 2>/dev/null || echo '?')"
echo
"$bin/bench_throughput" --summary "$summary" "$@"
echo
if [ -x "$orvik_run" ]; then
    "$bin/bench_memory" --summary "$summary" --orvik-run "$orvik_run"
else
    "$bin/bench_memory" --summary "$summary"
fi
echo
"$bin/bench_e2e" --summary "$summary" --orvik-run "$orvik_run"
echo

# One table: the widest entry of each column sets its width.
awk -F'\t' '
    BEGIN { split("benchmark\tcase\tours\tbaseline\tratio\ttarget\tmet", head, "\t")
            for (i = 1; i <= 7; i++) { cell[0, i] = head[i]; width[i] = length(head[i]) } }
    { n++; for (i = 1; i <= 7; i++) { cell[n, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
    END { for (r = 0; r <= n; r++) {
              line = ""
              for (i = 1; i <= 7; i++) line = line sprintf("%-*s  ", width[i], cell[r, i])
              sub(/ +$/, "", line); print line
              if (r == 0) { rule = ""; for (i = 1; i <= 7; i++) rule = rule sprintf("%s  ", substr("----------------------------------------------------------------", 1, width[i])); sub(/ +$/, "", rule); print rule }
          } }' "$summary"
