#!/usr/bin/env bash
# Builds the API reference of the public headers with Doxygen (docs/Doxyfile) into
# build/api/html/ (API_DIR overrides build/api); any Doxygen warning fails the run. Installs
# doxygen first when it is missing (scripts/setup.sh).
#
#   scripts/docs.sh && xdg-open build/api/html/index.html
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${API_DIR:-$root/build/api}"
"$root/scripts/setup.sh" doxygen >/dev/null
mkdir -p "$out"
cd "$root"
status=0
{
    cat docs/Doxyfile
    echo "OUTPUT_DIRECTORY = $out"
    echo "WARN_LOGFILE = $out/warnings.log"
} | doxygen - || status=$?
if ((status)) || [[ -s "$out/warnings.log" ]]; then
    cat "$out/warnings.log"
    echo "doxygen: warnings (above) or failure (exit $status)"
    exit 1
fi
echo "API reference: $out/html/index.html"
