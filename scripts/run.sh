#!/usr/bin/env bash
# Installs what is missing and builds Orvane.
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ORVANE_ROOT/scripts/setup.sh"
orvane_install_missing
orvane_build "$ORVANE_ROOT/build" -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF
echo "Built in $ORVANE_ROOT/build."
