#!/usr/bin/env bash
# Writes tests/data/mip/cbcSolutions.txt: the optimal solutions that the cbc
# program (Debian coinor-cbc) reports for the mixed-integer sample models of
# CoinUtils. The cut tests check every cut they separate against these points,
# so they need not run cbc themselves. Run once from the repository root;
# the file is kept in the tree.
#
# Format: one line per model: its name, the objective cbc reports, then
# every nonzero column as name=value.
set -euo pipefail
samples=/usr/share/coin/Data/Sample
out=tests/data/mip/cbcSolutions.txt
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "# written by scripts/mipReferenceSolutions.sh with $(cbc -quit 2>/dev/null | grep -m1 -o 'Version: [^ ]*' || echo cbc)"
  for name in p0033 p0201 p0548 lseu; do
    [ -f "$samples/$name.mps" ] || continue
    cbc "$samples/$name.mps" -solve -solu "$work/$name.sol" >/dev/null
    awk -v name="$name" 'NR == 1 { if ($1 != "Optimal") { print "cbc did not prove optimality for " name > "/dev/stderr"; exit 1 }
                                   line = name " " $NF; next }
                         $3 != 0 { line = line " " $2 "=" $3 }
                         END { print line }' "$work/$name.sol"
  done
} > "$out"
echo "wrote $out"
