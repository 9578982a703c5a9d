#!/bin/sh
# Runs the programs built as for a POSIX system that is not Linux (no files
# without a name, no room set aside, a temporary file made with a name)
# beside the Linux build, each in a directory of its own: on the sample
# folder, again over the mailbox the first run left, on the folder named
# in other letter case, and tavro-charset over the mailbox from a pipe. The
# messages, the exit statuses and the files left must be the same.
#   not_linux_test.sh FOLDER TAVRO TAVRO_CHARSET NOT_LINUX NOT_LINUX_CHARSET
set -u
folder=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run DIR TAVRO TAVRO_CHARSET: the runs, with their output and status, in DIR.
run() {
    mkdir "$1"
    cp "$folder" "$1/SAMPLE.MBX"
    (
        cd "$1" || exit 1
        export LC_ALL=C
        for name in SAMPLE SAMPLE sample.mbx; do
            "$2" "$name" >>messages.out 2>&1
            echo "status $?" >>messages.out
        done
        cat SAMPLE | "$3" >labelled.out 2>>messages.out
        echo "status $?" >>messages.out
    )
}
run "$work/linux" "$2" "$3"
run "$work/not_linux" "$4" "$5"
if ! diff -r "$work/linux" "$work/not_linux"; then
    echo "not_linux_test: the build for other POSIX systems differs from the Linux build" >&2
    exit 1
fi
