#!/bin/sh
# Runs a GoogleTest program and ends with CTest's skip status (77) only when
# not one of its cases ran (each was skipped, with its reason in the output);
# else with the program's own status. A case that fails is never hidden by
# another that was skipped, as a skip pattern over the output would do.
#   skipped_when_none_ran.sh PROGRAM [ARGUMENT...]
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ] && printf '%s\n' "$output" | grep -q '^\[  PASSED  \] 0 tests'; then
    exit 77
fi
# A failure that happens to end with 77 is still a failure.
[ "$status" -eq 77 ] && exit 1
exit "$status"
