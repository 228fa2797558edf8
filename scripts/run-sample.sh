#!/bin/sh
# Runs the system's main job on a bundled sample: look files up in the TeX
# tree through the shared search library and print its cache report.
set -eu
build=${1:-build/run}
exec "$build/bin/KRVWhich" '<tfm>cmr10' '<tex>article.cls' '<bib>xampl' '!Usage'
