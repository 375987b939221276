#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages with scripts/package (which runs the suite on that build first),
# checks their control fields and contents, extracts them into a scratch root with dpkg-deb
# -x, builds the consumer program against that root with CMake and with pkg-config
# (PKG_CONFIG_SYSROOT_DIR), runs it and the packaged tool from the root, renders the
# packaged manuals, and runs lintian over the packages: any error or warning fails;
# informational tags are printed.
#   test_packages.sh SOURCE_DIR WORK_DIR VERSION CXX PKG_CONFIG
set -uo pipefail
source_dir=$1
work=$2
version=$3
export CXX=$4
pkg_config=$5

mkdir -p "$work"
failures=0
pass() { echo "ok    $*"; }
fail() {
    echo "FAIL  $*"
    failures=$((failures + 1))
}
check() { # check WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
library=libkorvelsecurity1
exact="$library (= $version)"

# 1. Build. The build folder stays between runs, so a second run builds only what changed.
if ! packages=$("$source_dir/scripts/package" "$work/build" 2>"$work/package.log"); then
    cat "$work/package.log"
    echo "FAIL  scripts/package"
    exit 1
fi
deb() { echo "$work/build/packages/${1}_${version}_$(dpkg --print-architecture).deb"; }
for name in $library libkorvelsecurity-dev korvelsec; do
    [[ -f $(deb "$name") ]] || fail "scripts/package made no $(basename "$(deb "$name")"), only: $packages"
done
((failures == 0)) || exit 1
pass "scripts/package built $(echo "$packages" | xargs -n1 basename | tr '\n' ' ')"
check "scripts/package ran the suite on the build it packaged" \
    grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$work/build/tests.log"

# 2. Control fields.
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for name in $library libkorvelsecurity-dev korvelsec; do
    check "$name: Version $version" test "$(field "$name" Version)" = "$version"
done
for name in libkorvelsecurity-dev korvelsec; do
    depends=$(field "$name" Depends)
    check "$name depends on $exact" grep -qF "$exact" <<<"$depends"
done
# The package of the header describes all it declares, the session class too.
check "libkorvelsecurity-dev: the description names CipherSession" \
    grep -q CipherSession <<<"$(field libkorvelsecurity-dev Description)"
check "$library depends on libssl3 (from dpkg-shlibdeps)" grep -q 'libssl3 ' <<<"$(field $library Depends)"
check "korvelsec depends on libqrencode4 (from dpkg-shlibdeps)" \
    grep -q 'libqrencode4 ' <<<"$(field korvelsec Depends)"
control() { dpkg-deb --ctrl-tarfile "$(deb "$1")" | tar -xO "./$2" 2>/dev/null; }
check "$library: shlibs names the package" \
    grep -qx "libkorvelsecurity 1 $library (>= $version)" <<<"$(control $library shlibs)"
# Each symbol's minimum version is the release of its version node: @KORVELSECURITY_1.1 1.1.0.
control $library symbols >"$work/symbols.packaged"
check "$library: symbols file gives each symbol the release of its version node" \
    awk 'NR == 1 { ok = $0 == "libkorvelsecurity.so.1 '"$library"' #MINVER#"; next }
         NR == 2 { ok = ok && $0 == "* Build-Depends-Package: libkorvelsecurity-dev"; next }
         { n++; split($1, at, "@KORVELSECURITY_"); ok = ok && at[2] ".0" == $2 && $2 != "" }
         END { exit !(ok && n > 0) }' "$work/symbols.packaged"
check "$library: ldconfig trigger" grep -qx 'activate-noawait ldconfig' <<<"$(control $library triggers)"
scripts=$(dpkg-deb --ctrl-tarfile "$(deb $library)" | tar -t | grep -E 'post|pre' || true)
check "$library: no maintainer scripts" test -z "$scripts"

# 3. Contents: what each package must carry, and no file in two packages.
contents() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$'; }
expect_files() {
    local name=$1 listing missing=""
    shift
    listing=$(contents "$name")
    for file in "$@"; do grep -qx "$file" <<<"$listing" || missing+=" $file"; done
    if [[ -z $missing ]]; then pass "$name carries $*"; else fail "$name lacks$missing"; fi
}
for name in $library libkorvelsecurity-dev korvelsec; do
    expect_files "$name" usr/share/doc/"$name"/copyright usr/share/doc/"$name"/changelog.gz
done
expect_files $library "$libdir/libkorvelsecurity.so.1" "$libdir/libkorvelsecurity.so.$version"
expect_files libkorvelsecurity-dev usr/include/KorvelSecurity.h "$libdir/libkorvelsecurity.so" \
    "$libdir/pkgconfig/korvelsecurity.pc" "$libdir/cmake/KorvelSecurity/KorvelSecurityConfig.cmake" \
    usr/share/man/man3/KorvelSecurity.3.gz
expect_files korvelsec usr/bin/korvelsec usr/share/man/man1/korvelsec.1.gz \
    usr/share/bash-completion/completions/korvelsec
shared=$(for name in $library libkorvelsecurity-dev korvelsec; do contents "$name"; done | sort | uniq -d)
check "no file in two packages" test -z "$shared"

# 4. Extract into a scratch root.
root=$work/root
rm -rf "$root" "$work/consumer-cmake" "$work/consumer-pkg-config"
mkdir -p "$root"
for name in $library libkorvelsecurity-dev korvelsec; do dpkg-deb -x "$(deb "$name")" "$root"; done
export LD_LIBRARY_PATH=$root/$libdir

# The symbols file matches the packaged library exactly: dpkg-gensymbols -c4 fails on any
# symbol added, removed or with another version node.
if gensymbols=$(cd "$work" && dpkg-gensymbols -v"$version" -p$library -P"$root" \
    -I"$work/symbols.packaged" -O"$work/symbols.generated" -c4 2>&1); then
    pass "dpkg-gensymbols finds the packaged library as the symbols file says"
else
    echo "$gensymbols"
    fail "dpkg-gensymbols: the packaged library differs from its symbols file"
fi

changelog=$(zcat "$root/usr/share/doc/$library/changelog.gz")
newest=$(dpkg-parsechangelog -l- -S Version <<<"$changelog")
check "changelog's newest entry ($newest) is not older than the package" \
    dpkg --compare-versions "$newest" ge "$version"
check "changelog has an entry for $version" grep -q "^korvelsecurity ($version)" <<<"$changelog"
check "copyright is machine-readable (DEP-5)" \
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root/usr/share/doc/$library/copyright"
check "copyright gives every file the licence Apache-2.0" \
    awk '/^Files: \*$/ { files = 1 } files && /^License:/ { licence = $2; exit }
         END { exit licence != "Apache-2.0" }' \
    "$root/usr/share/doc/$library/copyright"

pc=$root/$libdir/pkgconfig/korvelsecurity.pc
check "korvelsecurity.pc has the absolute prefix /usr" grep -qx 'prefix=/usr' "$pc"
check "korvelsecurity.pc has no Requires.private" bash -c "! grep -q '^Requires' '$pc'"

# 5. The consumer, with CMake.
consumer=$source_dir/tests/install/consumer
if cmake -S "$consumer" -B "$work/consumer-cmake" -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$work/consumer-cmake.log" 2>&1 &&
    cmake --build "$work/consumer-cmake" >>"$work/consumer-cmake.log" 2>&1; then
    found=$(sed -n 's/^KorvelSecurity_DIR:[A-Z]*=//p' "$work/consumer-cmake/CMakeCache.txt")
    check "find_package found the package in the root ($found)" test "${found#"$root"/}" != "$found"
    check "consumer built with CMake runs" "$work/consumer-cmake/consumer"
else
    cat "$work/consumer-cmake.log"
    fail "consumer builds with CMake against the root"
fi

# 6. The consumer, with pkg-config: in the root through the sysroot, and the flags a real
# install gives, where /usr's folders are the system's and drop out.
flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig \
    "$pkg_config" --cflags --libs korvelsecurity | xargs)
check "pkg-config with the sysroot gives the root's folders ($flags)" \
    test "$flags" = "-I$root/usr/include -L$root/$libdir -lkorvelsecurity"
system_flags=$(PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig "$pkg_config" --cflags --libs korvelsecurity |
    xargs)
check "pkg-config leaves out the system folders ($system_flags)" test "$system_flags" = "-lkorvelsecurity"
# shellcheck disable=SC2086
if "$CXX" -std=c++17 "$consumer/main.cpp" $flags -o "$work/consumer-pkg-config" \
    >"$work/consumer-pkg-config.log" 2>&1; then
    check "consumer built with pkg-config runs" "$work/consumer-pkg-config"
    check "consumer loads the root's library" \
        grep -qF "$root/$libdir/libkorvelsecurity.so.1" <<<"$(ldd "$work/consumer-pkg-config")"
else
    cat "$work/consumer-pkg-config.log"
    fail "consumer builds with pkg-config against the root"
fi

# 7. The packaged tool, and its manuals.
tool=$root/usr/bin/korvelsec
check "korvelsec has no RUNPATH" bash -c "! readelf -d '$tool' | grep -qE 'RPATH|RUNPATH'"
check "korvelsec --version says $version" grep -qx "korvelsec $version" <<<"$("$tool" --version)"
check "korvelsec base64 encode" test "$(printf foobar | "$tool" base64 encode)" = "Zm9vYmFy"
sealed=$(KORVEL_PACKAGE_KEY=k "$tool" qr seal --key-env KORVEL_PACKAGE_KEY --code AB12cd34)
salt=$(sed -n 's/^salt: //p' <<<"$sealed")
token=$(sed -n 's/^token: //p' <<<"$sealed")
opened=$(KORVEL_PACKAGE_KEY=k "$tool" qr open --key-env KORVEL_PACKAGE_KEY "$salt:$token")
check "korvelsec qr seal, then qr open" test "$opened" = "AB12cd34"
for manual in usr/share/man/man1/korvelsec.1.gz usr/share/man/man3/KorvelSecurity.3.gz; do
    rendered=$(MANWIDTH=80 man -l "$root/$manual" 2>&1)
    check "man -l $manual" grep -q '^NAME' <<<"$rendered"
done

# 8. lintian: errors and warnings fail, the rest is shown.
if command -v lintian >/dev/null; then
    report=$(lintian --display-info --pedantic "$(deb $library)" "$(deb libkorvelsecurity-dev)" \
        "$(deb korvelsec)" 2>&1 | grep -v '^running with root privileges')
    [[ -n $report ]] && echo "$report" | sed 's/^/      lintian: /'
    check "lintian reports no error or warning" bash -c "! grep -qE '^[EW]: ' <<<\"\$1\"" _ "$report"
else
    fail "lintian not found: install the Debian package lintian (scripts/install-deps)"
fi

if ((failures > 0)); then
    echo "$failures package checks failed"
    exit 1
fi
echo "all package checks passed"
