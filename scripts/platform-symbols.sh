#!/usr/bin/env bash
# Checks both sides of the platform boundary against sensor/platform.symbols, the camera
# platform's operations: the library must load beside the camera's own platform library, which
# offers those operations and no more, and the stand-in must offer exactly those.
#
#   scripts/platform-symbols.sh LIB PLATFORM_LIB [NM]
#
# LIB is a built libsensordll.so, PLATFORM_LIB the stand-in libsensorplatform.so of the same
# build, not stripped (its symbol table names every symbol it defines), NM the nm of their
# architecture (nm). Fails when
#   - LIB needs a symbol of the stand-in that the list does not name;
#   - the stand-in exports a symbol that is neither a listed operation nor TinyXML's;
#   - the stand-in defines a listed operation but does not export it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lib="$1"
platform="$2"
nm="${3:-nm}"

# Demangled names without versions, parameters and ABI tags; "typeinfo for X" and "vtable for
# X" stand for X. The stand-in's class that carries the camera's TinyXML additions reads as
# the camera's.
names() {
    sed -E 's/@.*//; s/^(typeinfo name|typeinfo|vtable|VTT|construction vtable) for //;
        s/\[abi:[^]]*\]//g; s/\(.*$//; s/ +$//;
        s/^QxXmlDocument::(LoadMem|getXmlString)$/TiXmlDocument::\1/' | sort -u
}
# What TinyXML, the C and C++ runtimes define (inline members, operators) is no platform
# operation, wherever a compiler emits it.
not_platform='^((void )?std::|TiXml(Base|Node|Document|Element|Attribute|Text|Printer|Visitor)|operator |__)'

listed="$(grep -v -E '^(#|$)' "$root/sensor/platform.symbols" | sort -u)"
undefined="$("$nm" -D --undefined-only -C "$lib" | sed -E 's/^ *[Uw] +//' | names)"
exported="$("$nm" -D --defined-only -C "$platform" | sed -E 's/^[0-9a-f]+ [A-Za-z] //' | names)"
# Every symbol the stand-in defines, local ones too (its symbol table).
defined="$("$nm" --defined-only -C "$platform" | sed -E 's/^[0-9a-f]+ [A-Za-z] //' | names)"

status=0
report() {
    echo "$1"
    sed 's/^/  /' <<<"$2"
    status=1
}

needed="$(comm -12 <(echo "$undefined") <(echo "$defined") | grep -v -E "$not_platform" || true)"
extra="$(comm -23 <(echo "$needed") <(echo "$listed"))"
[[ -z "$extra" ]] || report "$lib needs platform symbols the camera's platform does not offer:" "$extra"

beyond="$(comm -23 <(echo "$exported") <(echo "$listed") | grep -v -E "$not_platform" || true)"
[[ -z "$beyond" ]] ||
    report "$platform exports symbols that are no operation of the camera's platform:" "$beyond"

kept="$(comm -12 <(echo "$defined") <(echo "$listed") | comm -23 - <(echo "$exported"))"
[[ -z "$kept" ]] ||
    report "$platform defines operations of the camera's platform but does not export them:" "$kept"

((status == 0)) || exit 1
echo "$lib: $(grep -c . <<<"$needed") platform symbols needed, all offered by the platform"
echo "$platform: $(grep -c . <<<"$exported") operations exported, all of the camera's platform"
