#!/usr/bin/env bash
# Optional: what bench/run.sh uses beyond the build and test dependencies
# (needs root or sudo).  The peers (mutool, pdftk), hyperfine, the profilers,
# and Debian packages that ship large classic PDF manuals, which the benchmark
# rewrites and splits.  Not needed to build or test folio.
set -euo pipefail
bash "$(dirname "$0")/deps.sh"
pkgs=(hyperfine mupdf-tools pdftk-java strace time linux-perf r-doc-pdf octave-doc gnuplot-doc libhpdf-dev)
pkgs+=(gnutls-doc auto-multiple-choice-doc-pdf)  # the document-class bench: an AES copy of gnutls.pdf, large CJK fonts
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
