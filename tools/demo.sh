#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Seals a random code into a QR-code token, shows the symbol in the terminal, writes it as
# PNG and opens the token again; with zbarimg at hand, also reads the PNG back as a scanner
# would and opens what it read.
#   tools/demo.sh KORVELSEC_BINARY [OUTDIR]    (OUTDIR: where token.png goes; a new
#                                                temporary directory by default)
set -euo pipefail

korvelsec=${1:?usage: demo.sh KORVELSEC_BINARY [OUTDIR]}
outdir=${2:-$(mktemp -d)}
mkdir -p "$outdir"
png="$outdir/token.png"

# --key-env keeps the key text out of process lists.
export KORVEL_DEMO_KEY="demo key text"

code=$("$korvelsec" randcode 8)
echo "Code to seal: $code"
# Captured, so the tool cannot see the terminal itself: ask for the colours it sets there.
color=never
[[ -t 1 ]] && color=always
sealed=$("$korvelsec" qr seal --key-env KORVEL_DEMO_KEY --code "$code" --png "$png" --terminal \
  --color "$color")
printf '%s\n' "$sealed"
salt=$(sed -n 's/^salt: //p' <<<"$sealed")
token=$(sed -n 's/^token: //p' <<<"$sealed")
echo "QR symbol written to $png"

opened=$("$korvelsec" qr open --key-env KORVEL_DEMO_KEY --salt "$salt" --token "$token")
echo "Opened from salt and token: $opened"
if [[ $opened != "$code" ]]; then
  echo "demo: the opened code differs from the sealed one" >&2
  exit 1
fi

echo "Opened with a wrong key:"
"$korvelsec" qr open --key "not the key" "$salt:$token" || echo "(exit status $?)"

if command -v zbarimg >/dev/null; then
  scanned=$(zbarimg --raw -q "$png" 2>/dev/null)
  echo "zbarimg read from the PNG: $scanned"
  from_scan=$(printf '%s\n' "$scanned" | "$korvelsec" qr open --key-env KORVEL_DEMO_KEY)
  echo "Opened from the scan: $from_scan"
  if [[ $from_scan != "$code" ]]; then
    echo "demo: the code opened from the scan differs from the sealed one" >&2
    exit 1
  fi
else
  echo "(zbarimg is not installed: the PNG was not scanned)"
fi
