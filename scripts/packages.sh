# Sourced by the other scripts, from the top of the repository: the Debian
# packages they need, one line per step instead of a tool's chatter, how
# many jobs a build may run, the checks that the tests leave nothing
# behind, and a wine that keeps its files in a directory of the script's.

# What the tests need, for scripts/test and scripts/test-sanitize: the build
# tools, GoogleTest, Python, the locales and man; the mail readers of
# tests/mbox_readers_test.py; and what the system fault tests mount and make
# file systems with (as root).
TEST_PACKAGES="cmake g++ make libgtest-dev python3 locales man-db groff-base
    dovecot-core libmail-box-perl mutt libemail-folder-perl procmail neomutt mailutils mb2md
    e2fsprogs util-linux mount"

# The services that the tests would leave listening or running, each as
# PACKAGE:UNIT by the package that brings it: dovecot's IMAP server (the
# tests use only doveadm, which needs no server). scripts/install-packages
# switches them off when it installs their package; check_nothing_left
# fails when the tests left one enabled that was not.
QUIET_SERVICES="dovecot-core:dovecot.service dovecot-core:dovecot.socket"

# The units of QUIET_SERVICES that the package $1 brings.
quiet_services_of() {
    for entry in $QUIET_SERVICES; do
        if [ "${entry%%:*}" = "$1" ]; then echo "${entry#*:}"; fi
    done
}

# The links that start the systemd unit $1 at boot, and for a service
# those of the init script of its name.
enabled_links() {
    case $1 in
        *.service) init_links="/etc/rc[2-5S].d/S[0-9][0-9]${1%.service}" ;;
        *) init_links="" ;;
    esac
    # shellcheck disable=SC2086
    for link in /etc/systemd/system/*.wants/"$1" /etc/systemd/system/*.requires/"$1" $init_links; do
        if [ -L "$link" ]; then echo "$link"; fi
    done
}

# The units of QUIET_SERVICES that start at boot.
enabled_quiet_services() {
    for entry in $QUIET_SERVICES; do
        if [ -n "$(enabled_links "${entry#*:}")" ]; then echo "${entry#*:}"; fi
    done
}

# Installs the Debian packages named as arguments when any of them is
# missing, as root or through sudo, with apt-get's output kept in a log that
# is shown only when it fails; scripts/install-packages does it, so that no
# service of theirs is started or left enabled. Without root, and without
# sudo or with sudo refusing (not in the sudoers file, no terminal to ask
# the password on, a wrong password), it stops the script with one line
# that names the packages and the command to install them as root. Does
# nothing, and needs no root, when every package is there. Call it from the
# top of the repository.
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
    elif command -v sudo >/dev/null 2>&1 && sudo_ready; then
        # Asked already: the install, whose output goes to the log, does
        # not ask again.
        as_root="sudo -n"
    else
        # The command as the user can type it where they are.
        installer=$(dirname "$(dirname "$0")")/scripts/install-packages
        case $installer in
            *[!A-Za-z0-9_./-]*) installer="'$installer'" ;;
        esac
        echo "$0: needs $missing, which are not installed; as root, run: $installer $missing" >&2
        exit 1
    fi
    # shellcheck disable=SC2086
    run_step "Installing $missing" $as_root sh scripts/install-packages $missing
}

# Whether sudo runs commands as root for this user: without asking, or
# once the user has given the password on the terminal (sudo says itself
# why it refuses).
sudo_ready() {
    if sudo -n -v 2>/dev/null; then return 0; fi
    if ! { true </dev/tty; } 2>/dev/null; then return 1; fi
    sudo -v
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

# Gives the tests a temporary directory of their own (TMPDIR), inside the
# system's, removed when the script ends, and notes the files of the working
# tree that git neither tracks nor ignores, the entries of the home
# directory and which of QUIET_SERVICES start at boot; check_nothing_left
# then holds the run to them.
start_leftover_checks() {
    tests_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavro-tests.XXXXXX")
    # Mail readers that run as nobody (dovecot under root) go through it.
    chmod 755 "$tests_tmp"
    trap 'rm -rf "$tests_tmp"' EXIT
    tree_before=$(untracked_files)
    leftover_home=$HOME
    leftover_home_before=$(home_entries)
    leftover_services_before=$(enabled_quiet_services)
    export TMPDIR="$tests_tmp"
}

# The entries of the home directory and of its directories (such as
# ~/.cache/NAME), but for this repository's when it lies there.
home_entries() {
    find "$leftover_home" -maxdepth 2 -path "$PWD" -prune -o -print 2>/dev/null | sort
}

# The processes (other than this script) that were started with the tests'
# TMPDIR in their environment: the tests' own, and whatever they started,
# as "PID COMMAND LINE". A process of another user, whose environment
# cannot be read, is not one of theirs.
tests_processes() {
    # The shell that looks goes without that TMPDIR, as do its commands.
    env -u TMPDIR sh -c '
        for environment in /proc/[0-9]*/environ; do
            pid=${environment#/proc/}
            pid=${pid%/environ}
            if [ "$pid" != "$1" ] &&
                tr "\0" "\n" 2>/dev/null <"$environment" | grep -qxF "TMPDIR=$2"; then
                echo "$pid $(tr "\0" " " 2>/dev/null <"/proc/$pid/cmdline")"
            fi
        done' sh "$$" "$tests_tmp"
}

# Changes to tracked files are left out: they are more often someone's
# edits while the tests run than the tests' doing.
untracked_files() {
    git ls-files --others --exclude-standard 2>/dev/null || true
}

# Stops the script when the tests left a process of theirs running (after
# a few seconds for it to end), anything in their temporary directory, a
# new file in the working tree that git does not ignore (such as a
# __pycache__ of a test's module), a new entry in the home directory or one
# of QUIET_SERVICES enabled at boot that was not before.
check_nothing_left() {
    running=$(tests_processes)
    waited=0
    while [ -n "$running" ] && [ "$waited" -lt 10 ]; do
        sleep 1
        waited=$((waited + 1))
        running=$(tests_processes)
    done
    if [ -n "$running" ]; then
        echo "$0: the tests left processes running:" >&2
        printf '%s\n' "$running" | sed 's/^/    /' >&2
        exit 1
    fi
    home_new=$(printf '%s\n' "$leftover_home_before" -- "$(home_entries)" |
        awk '$0 == "--" { after = 1; next } !after { seen[$0] = 1; next } !seen[$0]')
    if [ -n "$home_new" ]; then
        echo "$0: the tests left new files in the home directory:" >&2
        printf '%s\n' "$home_new" | sed 's/^/    /' >&2
        exit 1
    fi
    leftover_services_after=$(enabled_quiet_services)
    if [ "$leftover_services_after" != "$leftover_services_before" ]; then
        echo "$0: the tests left enabled at boot: $leftover_services_after" >&2
        exit 1
    fi
    left=$(ls -A "$tests_tmp")
    if [ -n "$left" ]; then
        echo "$0: the tests left files in their temporary directory:" >&2
        (cd "$tests_tmp" && find . -mindepth 1 | sed 's|^\./|    |') >&2
        exit 1
    fi
    tree_after=$(untracked_files)
    if [ "$tree_after" != "$tree_before" ]; then
        echo "$0: the tests left new files in the working tree (those git does not ignore, before, then after):" >&2
        printf '%s\n' "$tree_before" "--" "$tree_after" >&2
        exit 1
    fi
}

# Sets wine up to keep everything of its own in the directory $1, and makes
# a fresh prefix there before any test runs, so that tests do not race to
# make it: the prefix $1/wineprefix and a home directory $1/home for wine
# (HOME; the one the script was started with stays in real_home), with its
# desktop integration (menus, file types) and its Mono and Gecko installers
# off and its own messages silenced.
use_own_wine() {
    export WINEDEBUG=-all WINEPREFIX="$1/wineprefix"
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
    real_home=$HOME
    export HOME="$1/home"
    rm -rf "$WINEPREFIX" "$HOME"
    mkdir -p "$HOME"
    run_step "Making a fresh wine prefix" \
        sh -c '/usr/lib/wine/wine64 wineboot --init && /usr/lib/wine/wineserver -w'
}
