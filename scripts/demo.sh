#!/usr/bin/env bash
# Installs what folio needs, builds it, and runs a real split and merge of the
# bundled five-page sample (outputs under out/demo, checked with qpdf).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target foliocli
cli=build-release/console/foliocli
demo=out/demo
rm -rf "$demo"
mkdir -p "$demo"
cp tests/fixtures/sample/sample.pdf "$demo/sample.pdf"

echo "== split every page"
"$cli" -SPE "$demo/sample.pdf" -LOG "$demo/run.log"
echo "== split by ranges 1-2;3;4-"
"$cli" -SPR "$demo/sample.pdf" "1-2;3;4-" "$demo/ranges/part" -LOG "$demo/run.log"
echo "== merge pages 5 and 1 with the whole first split file"
"$cli" -MER -I "$demo/sample.pdf" "5,1" -I "$demo/sample/sample1.pdf" -O "$demo/merged.pdf" -LOG "$demo/run.log"

echo
for f in "$demo"/sample/*.pdf "$demo"/ranges/*.pdf "$demo/merged.pdf"; do
  qpdf --check "$f" >/dev/null
  printf '%-32s %s page(s), qpdf --check ok\n' "$f" "$(qpdf --show-npages "$f")"
done
echo
echo "== log ($demo/run.log)"
cat "$demo/run.log"
