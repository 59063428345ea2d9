# Shared by scripts/test-windows and scripts/windows-release (sourced, not run):
# the cross-compiler, the wine prefix, and the libraries built for Windows
# from Debian's own source packages, cached in build-windows/.
#
# The caller sets root (the tree's top folder) before sourcing this file.

build="$root/build-windows"
deps="$build/deps"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc)"
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-gcc-ar-posix

export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine64=/usr/lib/wine/wine64

# Fetches Debian source packages into $1/src. Debian's source lists are enabled
# for this call only: the source index, the lists and apt's caches all live in
# $1, so no later apt run sees them.
fetch_sources() {
  local apt="$1" codename f p
  shift
  rm -rf "$apt"
  mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/src"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources/$(basename "$f")"
  done
  if [ -s /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$apt/sources/sources-list.list" || true
  fi
  local opts=(-qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources"
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
              -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  for p in "$@"; do
    # The newest version first; a mirror without the security pool still has the release's.
    (cd "$apt/src" && { apt-get "${opts[@]}" source "$p" >/dev/null 2>&1 ||
                        { echo "The newest source of $p cannot be fetched; taking $codename's."
                          apt-get "${opts[@]}" source "$p/$codename" >/dev/null; }; })
  done
}

# The unpacked source folder of package $2 under $1/src.
source_dir() { find "$1/src" -mindepth 1 -maxdepth 1 -type d -name "$2-*" | head -n1; }

cmake_dep() {
  local src="$1" out="$2"; shift 2
  cmake -S "$src" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNV_WINDOWS_DEPS="$deps" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$out" --parallel "$jobs" >/dev/null
  cmake --install "$out" >/dev/null
}

build_zlib() {
  local src work
  src="$(source_dir "$deps/apt" zlib)"
  work="$deps/work/zlib"
  rm -rf "$work" && cp -a "$src" "$work"
  (cd "$work" && CHOST=x86_64-w64-mingw32 CC="$cc" AR="$ar" ./configure --static --prefix="$deps" >/dev/null &&
     make -j"$jobs" libz.a >/dev/null && make install >/dev/null)
}

build_libdeflate() {
  local src work version
  src="$(source_dir "$deps/apt" libdeflate)"
  work="$deps/work/libdeflate"
  rm -rf "$work" && cp -a "$src" "$work"
  (cd "$work" && make -j"$jobs" CC="$cc" AR="$ar" libdeflatestatic.lib >/dev/null)
  version="$(basename "$src" | sed 's/^libdeflate-//')"
  cp "$work/libdeflatestatic.lib" "$deps/lib/libdeflate.a"
  cp "$work/libdeflate.h" "$deps/include/"
  sed -e "s|@PREFIX@|$deps|; s|@LIBDIR@|$deps/lib|; s|@INCDIR@|$deps/include|; s|@VERSION@|$version|" \
      "$work/libdeflate.pc.in" >"$deps/lib/pkgconfig/libdeflate.pc"
}

# zlib, libdeflate and GoogleTest, built as static libraries into $deps once;
# rebuilt when the recipe (raise its number when the steps change) or the
# compiler changes.
ensure_deps() {
  local recipe
  recipe="deps 2, $($cc -dumpfullversion)"
  [ "$(cat "$deps/recipe" 2>/dev/null)" = "$recipe" ] && return 0
  echo "Building the libraries for Windows into $deps"
  rm -rf "$deps"
  mkdir -p "$deps/lib/pkgconfig" "$deps/include" "$deps/work"
  fetch_sources "$deps/apt" zlib libdeflate
  build_zlib
  build_libdeflate
  cmake_dep /usr/src/googletest "$deps/work/googletest"
  rm -rf "$deps/work"
  echo "$recipe" >"$deps/recipe"
}

# The wine prefix, made once before anything runs in it.
ensure_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the wine prefix $WINEPREFIX"
    "$wine64" wineboot --init >/dev/null 2>&1
    /usr/lib/wine/wineserver --wait
  fi
}

# The MSI's version for the program's: Windows Installer compares only
# major.minor.build, and the program's version moves in its fourth part, so
# 0.5.0.18 becomes 0.5.18.
msi_version() { awk -F. '{ print $1 "." $2 "." $4 }' <<<"$1"; }

# sign_files FILE...: signs each file in place (Authenticode, SHA-256) with
# the PKCS#12 certificate NV_SIGN_PKCS12 and its password NV_SIGN_PASSWORD,
# both from the environment; the password reaches osslsigncode through a
# pipe that it reads as a file, never on a command line.
sign_files() {
  local f
  for f in "$@"; do
    osslsigncode sign -pkcs12 "$NV_SIGN_PKCS12" -readpass <(printf '%s' "${NV_SIGN_PASSWORD:-}") -h sha256 -n Norvakel_mergeTool \
        -in "$f" -out "$f.signed" >/dev/null || { rm -f "$f.signed"; echo "Signing $f failed" >&2; return 1; }
    mv -f "$f.signed" "$f"
  done
}

# The Windows binaries under folder $1, one a line.
windows_binaries() { find "$1" -type f \( -iname '*.exe' -o -iname '*.com' -o -iname '*.dll' \) | LC_ALL=C sort; }

# build_msi FOLDER VERSION OUT: the installer of the program files in FOLDER
# (the zip's Norvakel_mergeTool folder) as package version VERSION (three
# parts), made with wixl from resources/windows/Norvakel_mergeTool.wxs and
# mended where wixl falls short: the range of versions it replaces includes
# its own (IncludeMaximum, 512), the summary names German (1031), each program
# file's version stands in the File table, and the uninstall entry's folder is
# set before the product is registered. Signed when NV_SIGN_PKCS12 is set.
build_msi() {
  local folder="$1" version="$2" out="$3" work msi package query
  work="$(mktemp -d "$build/msi.XXXXXX")"
  cp "$root/resources/windows/Norvakel_mergeTool.wxs" "$work/"
  cp "$root/resources/icons/org.norvakel.MergeTool.ico" "$work/program.ico"
  # wixl reads its sources relative to the folder it runs in.
  ln -s "$(realpath "$folder")" "$work/unpacked"
  python3 "$root/scripts/lib/msiFiles.py" "$work/unpacked" >"$work/files.wxs"
  (cd "$work" && wixl -a x64 -D Version="$version" -D SourceDir=unpacked -D Icon=program.ico \
     -o program.msi Norvakel_mergeTool.wxs files.wxs 2> >(grep -v 'GLib-GObject' >&2))
  msi="$work/program.msi"
  # Attributes is part of the Upgrade table's key: the row is exported, mended and put back.
  (cd "$work" && msiinfo export program.msi Upgrade >Upgrade.idt &&
     awk -F'\t' 'BEGIN { OFS = "\t" } $7 ~ /^WIX_UPGRADE_DETECTED/ { $5 = 513 } { print }' Upgrade.idt >Upgrade.mended &&
     mv Upgrade.mended Upgrade.idt && msibuild program.msi -i Upgrade.idt)
  msibuild "$msi" -q "UPDATE CustomAction SET Type = 51 WHERE Action = 'SetInstallLocation'"
  msibuild "$msi" -q "UPDATE InstallExecuteSequence SET Sequence = 1001 WHERE Action = 'SetInstallLocation'"
  package="$(msiinfo suminfo "$msi" | sed -n 's/^Revision number (UUID): //p')"
  msibuild "$msi" -s Norvakel_mergeTool Norvakel "x64;1031" "$package"
  while IFS= read -r query; do msibuild "$msi" -q "$query"; done < <(python3 "$root/scripts/lib/msiFiles.py" --versions "$work/unpacked")
  msiinfo export "$msi" Upgrade | grep -q $'\t513\t\tWIX_UPGRADE_DETECTED' ||
    { echo "The installer's Upgrade table could not be mended" >&2; return 1; }
  [ -z "${NV_SIGN_PKCS12:-}" ] || sign_files "$msi"
  mv -f "$msi" "$out"
  rm -rf "$work"
}
