#!/usr/bin/env bash
# Times placing 1,000 JPEG and 1,000 PNG images (one page each, 1 px = 1 pt)
# through folio's image readers against img2pdf and ImageMagick's PDF writer
# on the same files, in one run (bench/images_place.cpp).  Peers that are not
# installed are skipped (img2pdf, imagemagick from Debian).
#
#   bash bench/images_place.sh [--count N] [--size WxH]
#
# Inputs are made once with netpbm and cjpeg into
# ${TMPDIR:-/tmp}/folio-bench/images/in; outputs go to .../out and are checked
# with qpdf --check and their page counts with pdfinfo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench-images}"
count=1000
size=320x240
while [ $# -gt 0 ]; do
  case "$1" in
    --count) count="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
w="${size%x*}"; h="${size#*x}"
base="${TMPDIR:-/tmp}/folio-bench/images"
in="$base/in-$count-$size"; out="$base/out"
mkdir -p "$in/jpeg" "$in/png" "$out"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target images_place -j"$(nproc)" >/dev/null

if [ ! -f "$in/done" ]; then
  echo "making $count JPEG and $count PNG files of $size in $in"
  for i in $(seq -w 1 "$count"); do
    # A different picture per file: gradients shifted by the file number.
    c=$(printf '%02x' $((10#$i % 256)))
    pamgradient "rgb:$c/40/90" "rgb:20/$c/c8" red "rgb:$c/$c/$c" "$w" "$h" | pamtopnm > "$in/p.ppm"
    cjpeg -quality 85 "$in/p.ppm" > "$in/jpeg/$i.jpg"
    pnmtopng "$in/p.ppm" > "$in/png/$i.png" 2>/dev/null
  done
  rm -f "$in/p.ppm"
  touch "$in/done"
fi

secs() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || echo "  ($1 failed)" >&2; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
check() {
  local f="$1" pages
  if [ ! -f "$f" ]; then echo "    no output (Debian's ImageMagick policy may forbid writing PDF)"; return 0; fi
  pages=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/{print $2}' || true)
  if qpdf --check "$f" >/dev/null 2>&1; then echo "    qpdf ok, $pages pages, $(stat -c %s "$f") bytes"
  else echo "    qpdf FAILED, $pages pages"; fi
}
sync
printf '%-8s %-10s %10s\n' kind tool seconds
for kind in jpeg png; do
  ext=$([ $kind = jpeg ] && echo jpg || echo png)
  files=("$in/$kind"/*."$ext")
  t=$(secs "$build/bench/images_place" "$out/folio-$kind.pdf" "$kind" "${files[@]}")
  printf '%-8s %-10s %10.3f\n' "$kind" folio "$t"; check "$out/folio-$kind.pdf"
  if command -v img2pdf >/dev/null; then
    t=$(secs img2pdf -o "$out/img2pdf-$kind.pdf" "${files[@]}")
    printf '%-8s %-10s %10.3f\n' "$kind" img2pdf "$t"; check "$out/img2pdf-$kind.pdf"
  fi
  if command -v convert >/dev/null; then
    rm -f "$out/magick-$kind.pdf"
    if convert "$in/$kind/$(ls "$in/$kind" | head -n 1)" "$out/magick-probe.pdf" 2>/dev/null; then
      t=$(secs convert "${files[@]}" "$out/magick-$kind.pdf")
      printf '%-8s %-10s %10.3f\n' "$kind" imagemagick "$t"; check "$out/magick-$kind.pdf"
    else
      printf '%-8s %-10s %10s\n' "$kind" imagemagick "refused (its security policy forbids writing PDF)"
    fi
    rm -f "$out/magick-probe.pdf"
  fi
done
