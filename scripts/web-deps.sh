#!/usr/bin/env bash
# The shader compiler's libraries for the page: glslang, SPIRV-Tools (with
# SPIRV-Headers) and SPIRV-Cross (and Dear ImGui's sources, DEPS/src/imgui-*,
# which the page's build compiles itself), built with emcc from Debian's source
# packages, once, into DEPS (default build-web-deps/ beside build-web/), in
# two flavours: DEPS/install-mt with -pthread (shared memory, for the page
# served cross-origin isolated) and DEPS/install-st without.
#
# The sources come through apt-get with a private sources list and state
# folder: the machine's /etc/apt stays as it is. A second run finds
# DEPS/install-FLAVOUR/.done and does nothing.
#
# scripts/web-deps.sh [DEPS [FLAVOUR...]]   (FLAVOUR: mt, st; both by default)
set -euo pipefail
cd "$(dirname "$0")/.."
DEPS=$(realpath -m "${1:-build-web-deps}")
JOBS=${FX_JOBS:-4}
shift || true
# Changes to the builds below change this, and the next run builds again
# (in the build folders kept: only what changed).
STAMP=4
FLAVOURS=("$@"); [ ${#FLAVOURS[@]} -gt 0 ] || FLAVOURS=(mt st)
todo=()
for f in "${FLAVOURS[@]}"; do
  case $f in mt|st) ;; *) echo "web-deps: flavour '$f' is neither mt nor st" >&2; exit 2;; esac
  [ "$(cat "$DEPS/install-$f/.done" 2>/dev/null)" = "$STAMP" ] || todo+=("$f")
done
if [ ${#todo[@]} -eq 0 ]; then
  echo "web-deps: $DEPS is built"
  exit 0
fi
for tool in emcmake emcc dpkg-source cmake; do
  command -v $tool >/dev/null || { echo "web-deps: $tool is missing (scripts/web.sh installs it)" >&2; exit 1; }
done
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

APT=$DEPS/apt
mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$DEPS/src"
# The suite the machine's packages come from.
. /etc/os-release
SUITE=${VERSION_CODENAME:-bookworm}
printf 'deb http://deb.debian.org/debian %s main\ndeb-src http://deb.debian.org/debian %s main\n' "$SUITE" "$SUITE" >"$APT/sources.list"
APTOPT=(-o Dir::Etc::SourceList="$APT/sources.list" -o Dir::Etc::SourceParts=/nonexistent
        -o Dir::State::Lists="$APT/lists" -o Dir::Cache="$APT/cache")
apt-get "${APTOPT[@]}" update -qq
cd "$DEPS/src"
# SPIRV-Headers (headers and grammar files only) from its binary package,
# which holds all SPIRV-Tools' build reads.
if [ ! -d spirv-headers/usr/include/spirv/unified1 ]; then
  apt-get "${APTOPT[@]}" download -qq spirv-headers 2>&1 | grep -v unsandboxed || true
  dpkg-deb -x spirv-headers_*.deb spirv-headers
fi
for pkg in spirv-tools glslang spirv-cross imgui; do
  if ! ls -d "$pkg"-*/ >/dev/null 2>&1; then
    apt-get "${APTOPT[@]}" source -qq --download-only "$pkg" 2>&1 | grep -v unsandboxed || true
    dpkg-source -x --no-check "$pkg"_*.dsc >/dev/null
  fi
done
src() { ls -d "$DEPS/src/$1"-*/ | head -1; }
HEADERS=$DEPS/src/spirv-headers/usr; TOOLS=$(src spirv-tools); GLSLANG=$(src glslang); CROSS=$(src spirv-cross)

build() {  # name source-dir cmake-args...
  local name=$1 dir=$2; shift 2
  local log=$DEPS/build-$FLAVOUR-$name.log
  echo "web-deps: building $name ($FLAVOUR)"
  emcmake cmake -S "$dir" -B "$DEPS/build-$FLAVOUR/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$INSTALL" -DCMAKE_PREFIX_PATH="$INSTALL" \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" "$@" >"$log" 2>&1 \
    || { tail -30 "$log"; exit 1; }
  cmake --build "$DEPS/build-$FLAVOUR/$name" -j"$JOBS" >>"$log" 2>&1 \
    && cmake --install "$DEPS/build-$FLAVOUR/$name" >>"$log" 2>&1 \
    || { tail -30 "$log"; exit 1; }
}
for FLAVOUR in "${todo[@]}"; do
  INSTALL=$DEPS/install-$FLAVOUR
  FLAGS=""; [ "$FLAVOUR" = mt ] && FLAGS="-pthread"
  build spirv-tools "$TOOLS" -DSPIRV-Headers_SOURCE_DIR="$HEADERS" -DSPIRV_SKIP_TESTS=ON \
    -DSPIRV_SKIP_EXECUTABLES=ON -DSPIRV_WERROR=OFF -DBUILD_SHARED_LIBS=OFF
  # glslang links the optimizer only when it finds its target: the
  # SPIRV-Tools just installed (emcc's toolchain looks in its own sysroot
  # alone unless told).
  cat >"$DEPS/build-$FLAVOUR/find-spirv-tools.cmake" <<EOT
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
find_package(SPIRV-Tools-opt CONFIG REQUIRED PATHS "$INSTALL" NO_DEFAULT_PATH)
EOT
  build glslang "$GLSLANG" -DCMAKE_PROJECT_glslang_INCLUDE="$DEPS/build-$FLAVOUR/find-spirv-tools.cmake" \
    -DSPIRV-Tools_DIR="$INSTALL/lib/cmake/SPIRV-Tools" -DENABLE_OPT=ON -DENABLE_HLSL=ON -DENABLE_GLSLANG_BINARIES=OFF \
    -DBUILD_TESTING=OFF -DENABLE_CTEST=OFF -DBUILD_SHARED_LIBS=OFF -DALLOW_EXTERNAL_SPIRV_TOOLS=ON
  # The default resource limits are built with glslang's programs only, and
  # those do not link with emcc: the library alone.
  RL=$DEPS/build-$FLAVOUR/resource-limits
  mkdir -p "$RL"
  for f in ResourceLimits resource_limits_c; do
    em++ $FLAGS -O3 -std=c++17 -I"$GLSLANG" -I"$INSTALL/include" -c "$GLSLANG/StandAlone/$f.cpp" -o "$RL/$f.o"
  done
  rm -f "$INSTALL/lib/libglslang-default-resource-limits.a"
  emar rcs "$INSTALL/lib/libglslang-default-resource-limits.a" "$RL/ResourceLimits.o" "$RL/resource_limits_c.o"
  build spirv-cross "$CROSS" -DSPIRV_CROSS_CLI=OFF -DSPIRV_CROSS_ENABLE_TESTS=OFF -DSPIRV_CROSS_SHARED=OFF \
    -DSPIRV_CROSS_STATIC=ON -DSPIRV_CROSS_ENABLE_HLSL=OFF -DSPIRV_CROSS_ENABLE_MSL=OFF \
    -DSPIRV_CROSS_ENABLE_CPP=OFF -DSPIRV_CROSS_ENABLE_REFLECT=OFF -DSPIRV_CROSS_ENABLE_UTIL=OFF
  echo "$STAMP" >"$INSTALL/.done"
  echo "web-deps: built into $INSTALL"
done
