#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package of a build with CPack, into a temporary folder, and reads it back with
# dpkg-deb: its fields and dependencies, its files (the same as `cmake --install` lays out, plus the
# Debian changelog and lintian overrides, and nothing of the tests), no maintainer scripts, stripped
# and hardened programs, lintian's verdict when lintian is there, and the packaged program running
# on the packaged dictionaries with a temporary home.
#
# A build configured without a Maintainer must refuse to make a package; the check then makes one
# with a Maintainer of its own, in the domain reserved for tests.
#
# Usage: check-package.sh CPACK BUILD_DIR VERSION APP_ID
set -euo pipefail

cpack=$1 build=$2 version=$3 app_id=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# cpack OUT_DIR [ARGUMENT...]: the log in OUT_DIR.log.
make_package() {
  local out=$1
  shift
  "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" "$@" >"$out.log" 2>&1
}

# A Maintainer the package cannot carry stops cpack before a package is made, saying how to give one.
for wrong in "" "Augurdex" "Name <no address>"; do
  if make_package "$work/wrong" -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$wrong"; then
    fail "cpack made a package with the Maintainer '$wrong'"
  elif ! grep -q 'The Debian package needs a Maintainer' "$work/wrong.log" ||
    ! grep -q 'AUGURDEX_PACKAGE_MAINTAINER' "$work/wrong.log"; then
    fail "cpack refused the Maintainer '$wrong' without saying how to give one:"
    cat "$work/wrong.log" >&2
  fi
  if compgen -G "$work/wrong/*.deb" >/dev/null; then fail "a package was left for the Maintainer '$wrong'"; fi
  rm -rf "$work/wrong" "$work/wrong.log"
done

maintainer=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_MAINTAINER "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
given=()
if [ -z "$maintainer" ]; then
  maintainer="Augurdex package check <package-check@augurdex.test>"
  given=(-D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$maintainer")
  echo "The build has no Maintainer; the package is made with '$maintainer'"
fi
if ! make_package "$work/out" "${given[@]}"; then
  cat "$work/out.log" >&2
  echo "FAIL: cpack did not make the package" >&2
  exit 1
fi
deb="$work/out/augurdex_${version}-1_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
  echo "FAIL: no $deb; cpack made: $(ls "$work/out")" >&2
  exit 1
fi
echo "Package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# ---- fields
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = augurdex ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version-1" ] || fail "Version is '$(field Version)', not $version-1"
[ "$(field Section)" = text ] || fail "Section is '$(field Section)'"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)', not '$maintainer'"
description=$(field Description)
[ -n "$(head -n 1 <<<"$description")" ] || fail "the description has no summary"
[ "$(wc -l <<<"$description")" -gt 1 ] || fail "the description has no long text"
while IFS= read -r line; do
  [ ${#line} -le 80 ] || fail "a description line is longer than 80 characters: $line"
done <<<"$description"

# The libraries the programs link, found by dpkg-shlibdeps, and SQLCipher 4 from the backports.
depends=$(field Depends)
echo "Depends: $depends"
for needed in 'libsqlcipher1 (>= 4.6)' 'libqt6webenginewidgets6 ' 'libqt6widgets6 ' 'libqt6core6 ' 'libc6 '; do
  grep -qF "$needed" <<<"$depends, " || fail "Depends lacks ${needed% }"
done
# One entry per package: the floor on SQLCipher merged into what dpkg-shlibdeps found.
twice=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }' | sed 's/:.*//' | grep -v '^$' | sort | uniq -d)
[ -z "$twice" ] || fail "Depends names a package more than once: $twice"

# Removing the package removes its files and nothing else: no maintainer scripts, no conffiles.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control" = "control md5sums " ] || fail "the control archive holds: $control"

# ---- files: what `cmake --install` lays out and what only a Debian package carries, nothing more
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort >"$work/package.txt"
DESTDIR="$work/root" "$(dirname "$cpack")/cmake" --install "$build" --prefix /usr >/dev/null
{
  (cd "$work/root" && find . -type f | sed 's|^\./||')
  echo usr/share/doc/augurdex/changelog.Debian.gz
  echo usr/share/lintian/overrides/augurdex
} | sort >"$work/install.txt"
if ! diff -u "$work/install.txt" "$work/package.txt" >"$work/files.diff"; then
  fail "the package's files differ from the installed ones:"
  cat "$work/files.diff" >&2
fi
for file in usr/bin/augurdex usr/bin/augurdex-dict \
  "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
  usr/share/augurdex/divination.dll usr/share/augurdex/clone.dll usr/share/augurdex/pages/index.html \
  usr/share/man/man1/augurdex.1.gz usr/share/man/man1/augurdex-dict.1.gz usr/share/doc/augurdex/copyright; do
  grep -qxF "$file" "$work/package.txt" || fail "the package lacks $file"
done
for size in 16 32 48 64 128 256; do
  grep -qxF "usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" "$work/package.txt" ||
    fail "the package lacks the ${size}x${size} icon"
done
if grep -E 'tst_|bench|draw-icons|updates/|CMake|\.a$' "$work/package.txt" >&2; then
  fail "the package holds files of the build or its tests (above)"
fi

dpkg-deb -x "$deb" "$work/x"

# ---- the licence and the changelog
copyright="$work/x/usr/share/doc/augurdex/copyright"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no paragraph for every file"
grep -qE '^Copyright: [0-9]{4}' "$copyright" || fail "the copyright file has no Copyright line with a year"
grep -qx 'License: GPL-3.0-or-later' "$copyright" || fail "the copyright file does not name GPL-3.0-or-later"

changelog="$work/x/usr/share/doc/augurdex/changelog.Debian.gz"
# gzip -9n: no name or time stamp in the header (flags and time all zero), the best compression.
header=$(od -An -tx1 -N9 "$changelog" | tr -d ' \n')
[ "$header" = 1f8b08000000000002 ] || fail "changelog.Debian.gz is not gzip -9n: header $header"
gzip -dc "$changelog" >"$work/changelog"
entry() { dpkg-parsechangelog -l "$work/changelog" -S "$1"; }
[ "$(entry Source)" = augurdex ] || fail "the changelog names the package '$(entry Source)'"
[ "$(entry Version)" = "$version-1" ] || fail "the changelog's version is '$(entry Version)', not $version-1"
[ "$(entry Maintainer)" = "$maintainer" ] || fail "the changelog is signed by '$(entry Maintainer)'"
# The date, weekday included, as date(1) writes it; the day is that of the release in the AppStream data.
changed=$(entry Date)
[ "$(LC_ALL=C date -u -R -d "$changed" 2>/dev/null)" = "$changed" ] || fail "the changelog's date is wrong: $changed"
released=$(grep -o "<release version=\"$version\" date=\"[0-9-]*\"" \
  "$work/x/usr/share/metainfo/$app_id.metainfo.xml" | sed 's/.*date="//; s/"$//')
[ "$(date -u -d "$changed" +%F)" = "$released" ] || fail "the changelog's date $changed is not the release's, $released"
changes=$(entry Changes)
grep -q '^  \* ' <<<"$changes" || fail "the changelog's entry has no item: $changes"
# The items within 80 columns; the signature's line is as long as the name and address make it.
awk '/^  / && length > 80 { bad = 1 } END { exit bad }' "$work/changelog" ||
  fail "a changelog item's line is longer than 80 characters"

# ---- the packaged programs: stripped and hardened (position-independent, stack guards, a read-only
# relocation table bound at start). Fortified functions leave a mark only where the compiler knows
# the size of a buffer, which the programs' calls into the C library seldom let it: lintian's
# hardening-no-fortify-functions (an I: line) says as much, and nothing here can tell more.
for program in usr/bin/augurdex usr/bin/augurdex-dict usr/libexec/augurdex/augurdex-jet-read; do
  file="$work/x/$program"
  # Read whole before grep -q looks at it: grep stopping early would fail the pipe.
  elf=$(readelf -hlSdW --dyn-syms "$file")
  if grep -q '\.debug_info' <<<"$elf"; then
    fail "$program keeps its debugging information"
  fi
  grep -qE 'Type: +DYN' <<<"$elf" || fail "$program is not position-independent"
  grep -q GNU_RELRO <<<"$elf" || fail "$program has no read-only relocations"
  grep -qE 'BIND_NOW|FLAGS_1.* NOW' <<<"$elf" || fail "$program binds its symbols lazily"
  grep -q '__stack_chk_fail' <<<"$elf" || fail "$program has no stack guard"
done

# ---- lintian, when it is there: no error and no warning, pedantic included
if command -v lintian >/dev/null; then
  lintian --pedantic --display-info "$deb" >"$work/lintian.txt" 2>&1 || true
  cat "$work/lintian.txt"
  if grep -E '^[EW]: ' "$work/lintian.txt" >&2; then
    fail "lintian finds errors or warnings (above)"
  fi
else
  echo "lintian is not installed: the package is not linted"
fi
mkdir -p "$work/home"
list=$(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$work/home" QT_QPA_PLATFORM=offscreen \
  "$work/x/usr/bin/augurdex" --list-dictionaries) || fail "the packaged augurdex --list-dictionaries failed"
grep -qxF "Dictionary folder: $work/home/.local/share/augurdex" <<<"$list" ||
  fail "the packaged program did not choose the user's folder: $list"
grep -q '^Dictionary: Tarot, [0-9]* keys$' <<<"$list" || fail "the packaged program did not read Tarot: $list"
cmp -s "$work/x/usr/share/augurdex/divination.dll" "$work/home/.local/share/augurdex/divination.dll" ||
  fail "the user's catalogue is not the packaged one"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) of the package failed" >&2
  exit 1
fi
echo "The package passed every check"
