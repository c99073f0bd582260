#!/usr/bin/env bash
# Fails when libsensordll.so needs a symbol of the platform library that sensor/platform.symbols
# does not name: the library must load beside the camera's own platform library, which offers
# those operations and no more.
#
#   scripts/platform-symbols.sh LIB PLATFORM_LIB [NM]
#
# LIB is a built libsensordll.so, PLATFORM_LIB the stand-in libsensorplatform.so of the same
# build (it defines every platform symbol there is), NM the nm of their architecture (nm).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lib="$1"
platform="$2"
nm="${3:-nm}"

# Demangled names without versions, parameters and ABI tags; "typeinfo for X" and "vtable for
# X" stand for X.
names() {
    sed -E 's/@.*//; s/^(typeinfo name|typeinfo|vtable|VTT|construction vtable) for //;
        s/\[abi:[^]]*\]//g; s/\(.*$//; s/ +$//' | sort -u
}

undefined="$("$nm" -D --undefined-only -C "$lib" | sed -E 's/^ *[Uw] +//' | names)"
defined="$("$nm" -D --defined-only -C "$platform" | sed -E 's/^[0-9a-f]+ [A-Za-z] //' | names)"
# The stand-in's class that carries the camera's TinyXML additions; what TinyXML and the C++
# runtime define (inline members, operators) may be emitted by the platform library too.
needed="$(comm -12 <(echo "$undefined") <(echo "$defined") |
    sed 's/^QxXmlDocument::\(LoadMem\|getXmlString\)$/TiXmlDocument::\1/' |
    grep -v -E '^(TiXml(Base|Node|Element|Attribute|Text|Printer|Visitor)|operator |std::|__)' |
    sort -u)"
allowed="$(grep -v -E '^(#|$)' "$root/sensor/platform.symbols" | sort -u)"
extra="$(comm -23 <(echo "$needed") <(echo "$allowed"))"
if [[ -n "$extra" ]]; then
    echo "$lib needs platform symbols the camera's platform does not offer:"
    sed 's/^/  /' <<<"$extra"
    exit 1
fi
echo "$lib: $(grep -c . <<<"$needed") platform symbols needed, all offered by the platform"
