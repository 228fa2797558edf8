#!/bin/sh
# Installs every build and test dependency from Debian's packages.
# Idempotent: when everything is present it only checks and returns.
set -eu

# One package a line, in alphabetical order.
PKGS="
bibtool
ccache
clang
clang-format
cmake
dbus-daemon
fonts-dejavu-core
fonts-lmodern
fonts-urw-base35
fontforge-nox
g++
ghostscript
hunspell
hunspell-en-us
imagemagick
lcdf-typetools
libbenchmark-dev
libbtparse-dev
libcairo2-dev
libclang-rt-14-dev
libcurl4-openssl-dev
libfontconfig-dev
libfreetype-dev
libgmock-dev
libgtk-3-dev
libgtest-dev
libjpeg-turbo-progs
libjpeg62-turbo-dev
libopenjp2-7-dev
libopenjp2-tools
libpango1.0-dev
libpng-dev
librsvg2-bin
libwxgtk3.2-dev
libxdamage-dev
libxml2-utils
libxtst-dev
lld
lmodern
lzma
lzma-dev
make
mupdf-tools
netpbm
ninja-build
openbox
openssl
opentype-sanitizer
pkg-config
pngcheck
poppler-utils
python3
python3-fonttools
qpdf
t1utils
texlive-base
texlive-bibtex-extra
texlive-binaries
texlive-latex-base
texlive-latex-recommended
texlive-pictures
texlive-publishers
wamerican
xauth
xdotool
xvfb
xz-utils
zlib1g-dev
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
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
# shellcheck disable=SC2086
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing >/dev/null
