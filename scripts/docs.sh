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
# The keys' page, made from the key table: one row per SENSOR_KEYCMD line.
{
    echo "# Keys {#keys}"
    echo
    echo "Every key of the key-command map, in map order, from \`KeyCmdTable.def\` (its head"
    echo "explains the rules). \`SensorKey\` has one enumerator per row."
    echo
    echo "| Name | Key | ISP command | Handler | Rules |"
    echo "|---|---|---|---|---|"
    awk '/^SENSOR_KEYCMD\(/ {
        row = substr($0, 15, length($0) - 15)
        n = split(row, f, ", ")
        rules = f[5]
        for (i = 6; i <= n; i++) rules = rules ", " f[i]
        gsub(/ \| /, ", ", rules)
        printf "| %s | %s | %s | %s | %s |\n", f[1], f[2], f[3], f[4], rules
    }' sensor/KeyCmdTable.def
} >"$out/keys.md"
status=0
{
    cat docs/Doxyfile
    echo "INPUT += $out/keys.md"
    echo "OUTPUT_DIRECTORY = $out"
    echo "WARN_LOGFILE = $out/warnings.log"
} | doxygen - || status=$?
if ((status)) || [[ -s "$out/warnings.log" ]]; then
    cat "$out/warnings.log"
    echo "doxygen: warnings (above) or failure (exit $status)"
    exit 1
fi
# A comment line that starts with a number and a full stop ("2. Holds ...") turns into a
# numbered list: the member and file pages have none (only the pages from docs/ may).
numbered="$(grep -l '<ol' "$out"/html/*.html | grep -v -e '/index\.html$' -e '/keys\.html$' || true)"
if [[ -n "$numbered" ]]; then
    echo "$numbered"
    echo "doxygen: a comment line starting with \"N.\" became a numbered list (pages above)"
    exit 1
fi
echo "API reference: $out/html/index.html"
