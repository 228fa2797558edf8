#!/bin/sh
# Runs the system's main job on a bundled sample.
set -eu
build=${1:-build/run}
exec "$build/bin/KRVWhich" "!Usage"
