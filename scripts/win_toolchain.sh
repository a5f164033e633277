#!/usr/bin/env bash
# Builds the Windows tool chain's libraries once, from Debian's own source packages and the
# Qt modules in the third-party folder: Qt 6.4.2 (qtbase, qtserialport, qtcharts), SQLite,
# pugixml, GoogleTest and libpq, all for x86_64-w64-mingw32. The result goes into a cache
# folder outside the work tree, keyed by what went into it; a later call finds it and
# returns at once. Prints the prefix (the folder to hand CMake) on its last line.
#   scripts/win_toolchain.sh [THIRD_PARTY_DIR]
# Environment: BRAXEL_WIN_CACHE (default ~/.cache/braxel-win), JOBS (default: the cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
third=${1:-${BRAXEL_THIRD_PARTY:-$root/../shared/third_party}}
cache=${BRAXEL_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/braxel-win}
jobs=${JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
say() { echo "win_toolchain: $*" >&2; }

# --- the sources: Debian's source packages, and Qt's two modules checked by their sums
declare -A qt_modules=(
  [qtserialport]=fb98dc5a4a4aef663510adc3e488e03383c0dbbca45e93c6a674e49eeab501c5
  [qtcharts]=7a93cef9290e1c534c8449bfb3058a741a175c604b3f5254ed3cbafad57567ae
)
for m in "${!qt_modules[@]}"; do
  f=$third/$m-everywhere-src-6.4.2.tar.xz
  if [ ! -f "$f" ]; then
    say "missing $f (Qt's $m 6.4.2 release, see the third-party folder's README); give the folder as the first argument"
    exit 1
  fi
  if [ "$(sha256sum "$f" | cut -d' ' -f1)" != "${qt_modules[$m]}" ]; then
    say "$f does not have the SHA-256 it should (${qt_modules[$m]}): not used"
    exit 1
  fi
done

src=$cache/src
mkdir -p "$src"
debian_sources=(qt6-base sqlite3 pugixml googletest postgresql-15)
if ! ls "$src"/qt6-base_*.dsc "$src"/sqlite3_*.dsc "$src"/pugixml_*.dsc "$src"/googletest_*.dsc "$src"/postgresql-15_*.dsc >/dev/null 2>&1; then
  if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    say "apt has no deb-src entry: scripts/windows.sh adds one (or add 'Types: deb-src' for bookworm main)"
    exit 1
  fi
  say "fetching Debian's source packages: ${debian_sources[*]}"
  (cd "$src" && apt-get source --download-only "${debian_sources[@]}" >/dev/null 2>&1) ||
    { say "apt-get source failed"; exit 1; }
fi

# The key: the recipe (its number, raised whenever an option below changes, and the
# tool-chain file), the compiler, the sources.
recipe=2
key=$( {
  echo "recipe $recipe"; cat "$toolchain"
  x86_64-w64-mingw32-g++-posix --version | head -1
  (cd "$src" && sha256sum ./*.dsc)
  for m in "${!qt_modules[@]}"; do echo "$m ${qt_modules[$m]}"; done | sort
} | sha256sum | cut -c1-16)
prefix=$cache/$key
work=$cache/work-$key
if [ -f "$prefix/.complete" ]; then
  say "found the tool chain in $prefix"
  echo "$prefix"
  exit 0
fi
mkdir -p "$prefix" "$work"
say "building the tool chain into $prefix (a first build takes about an hour on two cores)"
stamp() { [ -f "$work/$1.done" ]; }
done_() { touch "$work/$1.done"; }
unpack() { # a Debian source package, patched as Debian builds it
  local pkg=$1 dir=$work/$1
  [ -d "$dir" ] || { local dsc; dsc=$(ls "$src/${pkg}"_*.dsc | head -1)
    dpkg-source --no-check -x "$dsc" "$dir" >/dev/null; }
  echo "$dir"
}
cmake_win() { cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBRAXEL_WIN_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@"; }

# --- SQLite: the amalgamation made from Debian's source (it needs tclsh), a static library
if ! stamp sqlite; then
  d=$(unpack sqlite3)
  (cd "$d" && { [ -f sqlite3.c ] || { ./configure >/dev/null && make sqlite3.c >/dev/null; }; })
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE \
    -DSQLITE_THREADSAFE=1 -c "$d/sqlite3.c" -o "$work/sqlite3.o"
  mkdir -p "$prefix/include" "$prefix/lib"
  rm -f "$prefix/lib/libsqlite3.a"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$d/sqlite3.h" "$d/sqlite3ext.h" "$prefix/include/"
  done_ sqlite; say "SQLite done"
fi

# --- libpq from Debian's PostgreSQL 15 source: the client library only, no TLS
if ! stamp libpq; then
  d=$(unpack postgresql-15)
  mkdir -p "$work/pg-build"
  (cd "$work/pg-build" &&
   "$d/configure" --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" \
     --without-readline --without-zlib --without-icu --without-openssl --without-ldap --without-gssapi \
     --without-llvm --without-lz4 --without-zstd >"$work/pg-configure.log" 2>&1 &&
   make -C src/include -j"$jobs" >/dev/null 2>&1 &&
   make -C src/common -j"$jobs" >/dev/null 2>&1 &&
   make -C src/port -j"$jobs" >/dev/null 2>&1 &&
   make -C src/interfaces/libpq -j"$jobs" >"$work/pg-make.log" 2>&1 &&
   make -C src/interfaces/libpq install >/dev/null 2>&1 &&
   make -C src/include install >/dev/null 2>&1) || { say "libpq did not build (see $work/pg-*.log)"; exit 1; }
  done_ libpq; say "libpq done"
fi

# --- qtbase: Debian's host Qt 6.4.2 gives the tools; desktop OpenGL stays on (the Windows
# platform plugin needs it), tablet events off (Debian removed wintab.h), SQLite as above
if ! stamp qtbase; then
  d=$(unpack qt6-base)
  # Qt 6.4 compiles its DirectWrite fonts only along with Direct2D (which nothing here
  # needs, and which is off to save time), while the Windows platform plugin uses them
  # whenever DirectWrite is there: they are built as a default build has them.
  sed -i 's/CONDITION QT_FEATURE_direct2d AND QT_FEATURE_directwrite/CONDITION QT_FEATURE_directwrite/' \
    "$d/src/gui/CMakeLists.txt"
  sed -i 's/#if QT_CONFIG(directwrite) && QT_CONFIG(direct2d)/#if QT_CONFIG(directwrite)/' \
    "$d/src/gui/text/windows/qwindowsfontdatabase.cpp" "$d/src/gui/text/windows/qwindowsfontdatabasebase.cpp"
  pg_type=$(find "$prefix/include" -path '*/server/catalog/pg_type.h' | head -1)
  pg_server_include=${pg_type%/catalog/pg_type.h}
  cmake_win -S "$d" -B "$work/qtbase-build" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_vulkan=OFF -DFEATURE_opengl_desktop=ON \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF \
    -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF -DFEATURE_sql_psql=ON \
    -DPostgreSQL_INCLUDE_DIR="$prefix/include" -DPostgreSQL_LIBRARY="$prefix/lib/libpq.a" \
    -DPostgreSQL_TYPE_INCLUDE_DIR="$pg_server_include" \
    -DFEATURE_system_sqlite=ON -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.a" \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_openssl=OFF \
    >"$work/qtbase-configure.log" 2>&1 || { say "qtbase did not configure (see $work/qtbase-configure.log)"; exit 1; }
  cmake --build "$work/qtbase-build" -j"$jobs" >"$work/qtbase-build.log" 2>&1 ||
    { say "qtbase did not build (see $work/qtbase-build.log)"; exit 1; }
  cmake --install "$work/qtbase-build" >/dev/null
  done_ qtbase; say "qtbase done"
fi

# --- qtserialport and qtcharts, with the Qt just built
for m in qtserialport qtcharts; do
  if ! stamp "$m"; then
    rm -rf "$work/$m"; mkdir -p "$work/$m"
    tar -xf "$third/$m-everywhere-src-6.4.2.tar.xz" -C "$work/$m" --strip-components=1
    "$prefix/bin/qt-cmake" -G Ninja -S "$work/$m" -B "$work/$m-build" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
      >"$work/$m-configure.log" 2>&1 || { say "$m did not configure (see $work/$m-configure.log)"; exit 1; }
    cmake --build "$work/$m-build" -j"$jobs" >"$work/$m-build.log" 2>&1 || { say "$m did not build (see $work/$m-build.log)"; exit 1; }
    cmake --install "$work/$m-build" >/dev/null
    done_ "$m"; say "$m done"
  fi
done

# --- pugixml and GoogleTest, static
if ! stamp pugixml; then
  d=$(unpack pugixml)
  cmake_win -S "$d" -B "$work/pugixml-build" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/pugixml-build" -j"$jobs" >/dev/null && cmake --install "$work/pugixml-build" >/dev/null
  done_ pugixml; say "pugixml done"
fi
if ! stamp googletest; then
  d=$(unpack googletest)
  cmake_win -S "$d" -B "$work/googletest-build" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work/googletest-build" -j"$jobs" >/dev/null && cmake --install "$work/googletest-build" >/dev/null
  done_ googletest; say "GoogleTest done"
fi

touch "$prefix/.complete"
rm -rf "$work"
say "tool chain ready in $prefix"
echo "$prefix"
