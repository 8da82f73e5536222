#!/usr/bin/env bash
# Makes the Debian package of a build with CPack, into a temporary folder, and reads it back with
# dpkg-deb: its fields and dependencies, its files (the same as `cmake --install` lays out, and
# nothing of the tests), no maintainer scripts, stripped programs, and the packaged program
# running on the packaged dictionaries with a temporary home.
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

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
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
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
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

# Removing the package removes its files and nothing else: no maintainer scripts, no conffiles.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control" = "control md5sums " ] || fail "the control archive holds: $control"

# ---- files: what `cmake --install` lays out, nothing more
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort >"$work/package.txt"
DESTDIR="$work/root" "$(dirname "$cpack")/cmake" --install "$build" --prefix /usr >/dev/null
(cd "$work/root" && find . -type f | sed 's|^\./||' | sort) >"$work/install.txt"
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

# ---- the packaged programs
dpkg-deb -x "$deb" "$work/x"
for program in augurdex augurdex-dict; do
  if readelf -S "$work/x/usr/bin/$program" | grep -q '\.debug_info'; then
    fail "usr/bin/$program keeps its debugging information"
  fi
done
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
