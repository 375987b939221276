#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sources the korvelsec completion under bash-completion, completes partial command lines as
# bash would on <Tab> and checks what it offers; then checks that every option that
# `korvelsec COMMAND --help` lists is offered for that command, and nothing else is.
#   test_completion.sh COMPLETION_FILE KORVELSEC [BASH_COMPLETION]
set -uo pipefail
completion_file=$(realpath "$1")
korvelsec=$(realpath "$2")
bash_completion=${3:-/usr/share/bash-completion/bash_completion}

if [[ ! -r $bash_completion ]]; then
    echo "bash-completion is not installed ($bash_completion); scripts/install-deps installs it"
    exit 1
fi
# shellcheck disable=SC1090
source "$bash_completion"
# shellcheck disable=SC1090
source "$completion_file"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/keys" "$scratch/out"
touch "$scratch/keys/main.hex" "$scratch/keys/spare.hex" "$scratch/out/token.png" \
    "$scratch/out/token.svg" "$scratch/out/notes.txt"
cd "$scratch" || exit 1
export KORVEL_TEST_KEY=k KORVEL_TEST_CODE=c

failures=0

# What the completion offers for LINE (the cursor at its end), sorted, one line.
offered() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _korvelsec korvelsec "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    local line=$1 want=$2 got
    got=$(offered "$line")
    if [[ $got == "$want" ]]; then
        echo "ok    '$line' -> $got"
    else
        echo "FAIL  '$line': offered '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

# '=' splits a word for bash-completion as for COMP_WORDBREAKS; lines here avoid it except
# where the split itself is tested, which sets the words by hand.
expect "korvelsec " "aes128 aes256 base64 digest gcm help hmac hmac-sha256 qr randcode stream"
expect "korvelsec a" "aes128 aes256"
expect "korvelsec --" "--help --version"
expect "korvelsec digest s" "sha1 sha256"
expect "korvelsec help " "aes128 aes256 base64 digest gcm hmac hmac-sha256 qr randcode stream"
expect "korvelsec gcm open --aad-file keys/" "keys/main.hex keys/spare.hex"
expect "korvelsec hmac verify --mac " ""
expect "korvelsec help qr " "open seal"
expect "korvelsec help qr open " ""
expect "korvelsec aes128 decrypt --k" "--key --key-env --key-file"
expect "korvelsec base64 encode --w" "--wrap"
expect "korvelsec qr seal --code" "--code --code-env --code-file"
expect "korvelsec qr seal --color " "always auto never"
expect "korvelsec stream open --segment " "1m 4k"
expect "korvelsec stream open --range 0:10 --threads " ""
expect "korvelsec stream s" "seal"
expect "korvelsec qr seal --code-env KORVEL_TEST_" "KORVEL_TEST_CODE KORVEL_TEST_KEY"
# The value of an option is skipped when finding the command: "decrypt" here is a subcommand.
expect "korvelsec aes256 --help decrypt --key-hex-file keys/main.hex --iv-hex 00 -" \
    "--help --hex --iv-hex --key-hex --key-hex-env --key-hex-file --output -h -o"
expect "korvelsec aes256 encrypt --key-hex-file keys/" "keys/main.hex keys/spare.hex"
expect "korvelsec qr seal --key k --png out/" "out/token.png"
expect "korvelsec digest sha256 keys/main.hex keys/s" "keys/spare.hex"
expect "korvelsec base64 decode -o " "keys out"
# Nothing for free text, a count or a token text: no file names there.
expect "korvelsec randcode " ""
expect "korvelsec qr open " ""
expect "korvelsec aes128 encrypt --key " ""

# --key-file=FILE: bash-completion joins the split words again.
COMP_WORDS=(korvelsec hmac-sha256 --key-file "=" keys/m)
COMP_CWORD=4
COMP_LINE="korvelsec hmac-sha256 --key-file=keys/m"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
_korvelsec korvelsec keys/m =
if [[ "${COMPREPLY[*]}" == "keys/main.hex" ]]; then
    echo "ok    '$COMP_LINE' -> ${COMPREPLY[*]}"
else
    echo "FAIL  '$COMP_LINE': offered '${COMPREPLY[*]}', expected 'keys/main.hex'"
    failures=$((failures + 1))
fi

# Every option in the tool's own help is offered for its command, and only those.
for command in "" base64 aes128 aes256 gcm stream digest hmac qr "base64 encode" "base64 decode" "aes128 encrypt" "aes128 decrypt" \
    "aes256 encrypt" "aes256 decrypt" "digest md5" "digest sha1" "digest sha256" \
    "gcm seal" "gcm open" "stream seal" "stream open" "hmac-sha256" "hmac verify" "randcode" "qr seal" "qr open"; do
    # shellcheck disable=SC2086
    help_text=$("$korvelsec" $command --help) || {
        echo "FAIL  korvelsec $command --help failed"
        failures=$((failures + 1))
        continue
    }
    # The option lines: "  -o,--output FILE ...", "  --key TEXT Excludes: ...".
    listed=$(grep -E '^  +-' <<<"$help_text" | awk '{print $1}' | tr ',' '\n' | sort -u)
    completed=" $(offered "korvelsec $command -") "
    missing=""
    for option in $listed; do
        [[ $completed == *" $option "* ]] || missing+=" $option"
    done
    if [[ -z $missing ]]; then
        echo "ok    korvelsec ${command:-(no command)}: all $(wc -w <<<"$listed") options of --help are offered"
    else
        echo "FAIL  korvelsec ${command:-(no command)}: --help lists options not offered:$missing"
        failures=$((failures + 1))
    fi
    # And the other way: nothing is offered that the tool would refuse.
    listed=" $(tr '\n' ' ' <<<"$listed") "
    extra=""
    for option in $completed; do
        [[ $listed == *" $option "* ]] || extra+=" $option"
    done
    if [[ -z $extra ]]; then
        echo "ok    korvelsec ${command:-(no command)}: every option offered is in --help"
    else
        echo "FAIL  korvelsec ${command:-(no command)}: offered options --help does not list:$extra"
        failures=$((failures + 1))
    fi
done

if ((failures > 0)); then
    echo "$failures completion checks failed"
    exit 1
fi
echo "all completion checks passed"
