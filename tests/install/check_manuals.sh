#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks each manual given as it is rendered: groff with every warning enabled, then man(1)
# with its warnings as lintian runs it. Any message fails the check. With --tool, also checks
# korvelsec.1 against the tool itself: every option that `korvelsec ... --help` lists for a
# command is documented, and every option the manual names is one the tool has.
#   check_manuals.sh [--tool KORVELSEC] MANUAL...
set -uo pipefail
tool=""
if [[ ${1-} == --tool ]]; then
    tool=$2
    shift 2
fi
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

# The options of korvelsec COMMAND as its --help lists them ("  -o,--output FILE ...").
help_options() {
    # shellcheck disable=SC2086
    "$tool" $1 --help | grep -E '^  +-' | awk '{print $1}' | tr ',' '\n'
}

# The options korvelsec.1 names, from its roff source: "\-\-key" and "\-o" standing as words.
# Quoted command lines of other programs (openssl rand \-hex, sha256sum \-c, zbarimg \-\-raw)
# are left out: a line, or a part of a pipeline, that starts with a program other than
# korvelsec is not about korvelsec's options.
manual_options() {
    sed -E 's/^\.[A-Z]+ +//; s/\\-/-/g; s/\\f[BIRP]//g' "$1" | tr '|' '\n' |
        awk '{ if (NF > 0 && $1 != "korvelsec" && $1 !~ /^-/ && $1 ~ /^[a-z0-9]+$/ &&
                   system("command -v " $1 " >/dev/null 2>&1") == 0) next; print }' |
        grep -oE '(^|[][ ("])--?[a-zA-Z][a-zA-Z0-9-]*' | sed -E 's/^[][ ("]//' |
        grep -E '^(-[a-zA-Z]|--[a-z][a-z0-9-]*)$' | sort -u
}

if [[ -n $tool ]]; then
    manual=""
    for candidate in "$@"; do [[ $(basename "$candidate") == korvelsec.1 ]] && manual=$candidate; done
    if [[ -z $manual ]]; then
        echo "FAIL  --tool given without korvelsec.1 among the manuals"
        exit 1
    fi
    documented=" $(manual_options "$manual" | tr '\n' ' ') "
    known=""
    for command in "" "base64 encode" "base64 decode" "aes128 encrypt" "aes128 decrypt" \
        "aes256 encrypt" "aes256 decrypt" "digest md5" "digest sha1" "digest sha256" \
        "gcm seal" "gcm open" "stream seal" "stream open" "hmac-sha256" "hmac verify" "randcode" "qr seal" "qr open"; do
        if ! listed=$(help_options "$command"); then
            echo "FAIL  korvelsec $command --help failed"
            failures=$((failures + 1))
            continue
        fi
        known+=" $listed"
        missing=""
        for option in $listed; do
            [[ $option == --* && $documented != *" $option "* ]] && missing+=" $option"
        done
        if [[ -z $missing ]]; then
            echo "ok    korvelsec ${command:-(no command)}: every long option of --help is in korvelsec.1"
        else
            echo "FAIL  korvelsec ${command:-(no command)}: --help lists options korvelsec.1 lacks:$missing"
            failures=$((failures + 1))
        fi
    done
    known=" $(tr ' ' '\n' <<<"$known" | sort -u | tr '\n' ' ') "
    unknown=""
    for option in $documented; do
        [[ $known == *" $option "* ]] || unknown+=" $option"
    done
    if [[ -z $unknown ]]; then
        echo "ok    every option korvelsec.1 names exists in the tool:$documented"
    else
        echo "FAIL  korvelsec.1 names options the tool does not have:$unknown"
        failures=$((failures + 1))
    fi
fi
((failures == 0))
