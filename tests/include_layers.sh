#!/usr/bin/env bash
# The include graph of the library has layers: a topic folder of sensor/ includes only the
# folders before it in the order below (and the public header), and nothing in platform/
# includes anything of sensor/. Prints every include that runs back up and fails on one.
set -euo pipefail
root="$1"
layers=(util debug lock controls state store text style config params schemes controller)
status=0

rank() {
    local i
    for i in "${!layers[@]}"; do
        [[ "${layers[$i]}" == "$1" ]] && { echo "$i"; return; }
    done
    echo -1
}

for file in "$root"/sensor/*/*.cpp "$root"/sensor/*/*.h; do
    folder=$(basename "$(dirname "$file")")
    own=$(rank "$folder")
    if ((own < 0)); then
        echo "${file#"$root"/}: folder $folder is not in the layer list"
        status=1
        continue
    fi
    while read -r target; do
        [[ -z "$target" || "$target" == "$folder" ]] && continue
        other=$(rank "$target")
        ((other < 0)) && continue  # a platform folder (technic/, ia/, support/, sim/)
        if ((other > own)); then
            echo "${file#"$root"/}: $folder includes $target, a layer above it"
            status=1
        fi
    done < <(sed -n 's|^#include "\([a-z]*\)/.*"|\1|p' "$file" | sort -u)
done

# platform/ is below the library: it names no header of sensor/.
sensor_headers=$(cd "$root/sensor" && find . -name '*.h' -o -name '*.def' | sed 's|^\./||')
for header in $sensor_headers; do
    if grep -rn --include='*.h' --include='*.cpp' "#include \"$header\"" "$root/platform" 2>/dev/null; then
        echo "platform/ includes sensor/$header"
        status=1
    fi
done
if grep -n -E '(SOURCE_DIR\}|\.\.)/sensor' "$root/platform/CMakeLists.txt"; then
    echo "platform/CMakeLists.txt names sensor/"
    status=1
fi

# uistyle/ reads the controller's public texts for sensorctl and onvif/: it stands on the
# platform's headers only, nothing of sensor/, onvif/ or tools/.
if grep -n '#include "' "$root"/uistyle/*.h "$root"/uistyle/*.cpp |
    grep -v -e '#include "UiStyle.h"' -e '#include "technic/'; then
    echo "uistyle/ includes a header above it"
    status=1
fi
exit $status
