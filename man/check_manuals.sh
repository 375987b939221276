#!/usr/bin/env bash
# Checks each manual given as it is rendered: groff with every warning enabled, then man(1)
# with its warnings as lintian runs it. Any message fails the check.
#   check_manuals.sh MANUAL...
set -uo pipefail
failures=0
for manual in "$@"; do
    messages=$(groff -ww -z -man "$manual" 2>&1)
    messages+=${messages:+$'\n'}$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manual" 2>&1 >/dev/null)
    if [[ -n $messages ]]; then
        echo "FAIL  $manual:"
        echo "$messages"
        failures=$((failures + 1))
    else
        echo "ok    $manual: no warnings"
    fi
done
((failures == 0))
