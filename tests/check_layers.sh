#!/bin/sh
# Fails when a source folder includes a header from a layer above it: the
# passes (convert) and the path rules stand alone, the host layer may use
# the path types, and only the driver uses everything.
set -u
src=$1
status=0
check() {
    folder=$1
    allowed=$2
    for file in "$src/$folder"/*; do
        grep -H '^#include "' "$file" | while IFS= read -r line; do
            header=${line#*#include \"}
            layer=${header%%/*}
            case " $allowed " in
                *" $layer "*) ;;
                *) echo "$line" ;;
            esac
        done
    done
}
wrong=$(check convert "convert"; check path "path"; check host "host path"; check driver "driver convert path host"
    check web "web driver convert path host")
if [ -n "$wrong" ]; then
    echo "includes from a layer above:"
    echo "$wrong"
    status=1
fi
exit $status
