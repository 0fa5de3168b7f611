#!/bin/sh
# Checks the project's Python against its written style (setup.cfg:
# pycodestyle at 120 columns) and with pyflakes3 (no unused import, no
# undefined name). Exits non-zero, naming each line, when either complains.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
files=$(find . -name '*.py' -not -path './build*' -not -path './.cache/*' -not -path '*/__pycache__/*' | sort)
status=0
pycodestyle --config=setup.cfg $files || status=1
pyflakes3 $files || status=1
exit $status
