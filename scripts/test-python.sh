#!/usr/bin/env bash
# The Python package's stage: builds python/ into a virtual environment over
# Debian's python3 (its numpy, scipy, scikit-learn, pybind11 and Dask seen
# through --system-site-packages), offline, and runs its tests with pytest.
#   test-python.sh [BRINDLE]   (a built brindle, for the tests that run it)
# A run that collects no test fails, as one that fails a test does.
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
venv="$ORVANE_ROOT/build-python/venv"
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
start=$(date +%s)
"$venv/bin/pip" install --quiet --no-build-isolation --no-index "$ORVANE_ROOT/python"
echo "orvane built and installed in $(($(date +%s) - start)) s"
if [ -n "${1:-}" ]; then export ORVANE_BRINDLE=$1; fi
status=0
(cd "$ORVANE_ROOT/python/tests" && "$venv/bin/python" -m pytest -q -p no:cacheprovider) || status=$?
if [ "$status" -eq 5 ]; then
  echo "test-python: pytest collected no test" >&2
  exit 1
fi
exit "$status"
