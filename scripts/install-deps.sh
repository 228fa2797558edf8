#!/bin/sh
# Installs every build and test dependency from Debian's packages.
# Idempotent: when everything is present it only checks and returns.
set -eu

PKGS="
cmake g++ make ninja-build ccache pkg-config
libgtest-dev libgmock-dev libbenchmark-dev
zlib1g-dev libpng-dev libbtparse-dev lzma-dev lzma libcurl4-openssl-dev
libfreetype-dev clang libclang-rt-14-dev
ghostscript qpdf python3 python3-fonttools t1utils
fonts-urw-base35 fonts-dejavu-core fonts-lmodern
texlive-base texlive-latex-base texlive-binaries
imagemagick netpbm xz-utils poppler-utils
"

missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "installing:$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
