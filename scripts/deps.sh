#!/usr/bin/env bash
# Installs what folio needs to build and test on Debian 12 (needs root or sudo).
set -euo pipefail
pkgs=(cmake ninja-build g++ clang pkg-config libgtest-dev zlib1g-dev qpdf poppler-utils ghostscript locales)
pkgs+=(qt6-base-dev xvfb)  # desktop program folio and its window tests and screenshots
pkgs+=(libssl-dev)
pkgs+=(fonts-urw-base35 poppler-data)  # font tests: URW Type 1 fonts and AFMs, CMaps for CJK text extraction
pkgs+=(libfontconfig-dev fontconfig fonts-dejavu-core fonts-ipafont-gothic)  # installed fonts through fontconfig; TrueType and CJK font tests
pkgs+=(libpng-dev libtiff-dev libtiff-tools libjpeg-turbo-progs netpbm imagemagick)  # image readers and their test fixtures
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

# The number-format tests also run under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
