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
