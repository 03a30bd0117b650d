#!/usr/bin/env bash
# Installs what folio needs to build and test on Debian 12 (needs root or sudo).
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config libgtest-dev zlib1g-dev qpdf poppler-utils)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
