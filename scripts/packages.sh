# Sourced by the other scripts: the Debian packages they need, one line per
# step instead of a tool's chatter, and how many jobs a build may run.

# What the tests need, for scripts/test and scripts/test-sanitize: the build
# tools, GoogleTest, Python, the locales and man; the mail readers of
# tests/mbox_readers_test.py; and what the system fault tests mount and make
# file systems with (as root).
TEST_PACKAGES="cmake g++ make libgtest-dev python3 locales man-db groff-base
    dovecot-core libmail-box-perl mutt libemail-folder-perl procmail neomutt mailutils mb2md
    e2fsprogs util-linux mount"

# Installs the Debian packages named as arguments when any of them is
# missing, as root or through sudo, with apt-get's output kept in a log that
# is shown only when it fails. Without root and without sudo it stops the
# script with one line that names the packages and the command to install
# them. Does nothing, and needs no root, when every package is there.
ensure_packages() {
    missing=""
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0
    missing=${missing# }
    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    elif command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
    else
        echo "$0: needs $missing, which are not installed; as root, run: apt-get update && apt-get install $missing" >&2
        exit 1
    fi
    # shellcheck disable=SC2086
    run_step "Installing $missing" \
        $as_root env DEBIAN_FRONTEND=noninteractive sh -c \
        'apt-get -q update && apt-get -q -y --no-install-recommends install "$@"' sh $missing
}

# Prints the line "DESCRIPTION ..." and runs COMMAND with its output in a
# log; on failure shows the log and stops the script with the command's
# status.
#   run_step DESCRIPTION COMMAND [ARGUMENT...]
run_step() {
    step_description=$1
    shift
    echo "$step_description ..."
    step_log=$(mktemp "${TMPDIR:-/tmp}/tavro-step.XXXXXX")
    step_status=0
    "$@" >"$step_log" 2>&1 </dev/null || step_status=$?
    if [ "$step_status" -ne 0 ]; then
        echo "$0: $step_description failed (status $step_status):" >&2
        cat "$step_log" >&2
        rm -f "$step_log"
        exit "$step_status"
    fi
    rm -f "$step_log"
}

# How many jobs a build may run at once: one per processor.
cpu_count() {
    nproc 2>/dev/null || echo 2
}

# The version of tavro, as project() in CMakeLists.txt gives it (the scripts
# run at the top of the repository).
project_version() {
    sed -n 's/^project(tavro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt
}
