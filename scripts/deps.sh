#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on Debian.
# Idempotent: enables i386, runs apt-get update only when something is
# missing, and installs only the missing packages.
#
#   scripts/deps.sh           the build and the tests
#   scripts/deps.sh --bench   also the speed references that only the
#                             benchmarks link (scripts/bench.sh), for the i386
#                             release build and the x86-64 native build
#   scripts/deps.sh --coverage  also the coverage report's reader
#                             (scripts/coverage.sh)
set -euo pipefail

bench=0
coverage=0
for arg in "$@"; do
  case "$arg" in
    --bench) bench=1 ;;
    --coverage) coverage=1 ;;
    *) echo "usage: scripts/deps.sh [--bench] [--coverage]" >&2; exit 2 ;;
  esac
done

# Packages linked into the program or needed to build it.
build_pkgs=(
  cmake ninja-build g++-multilib gcc-multilib clang file ccache
  liblua5.1-0-dev:i386
  libsdl2-dev:i386 # the linux sound output and game window
  libgl-dev:i386 libgl1-mesa-dri:i386 # the OpenGL drawing device (Mesa draws where no other driver does)
  libjpeg62-turbo-dev:i386 # screenshots written as JPEG files
)
# Packages used only by tests, fuzzing and benchmarks (never linked into tarmac);
# qemu-user runs the 32-bit tests on kernels without IA-32 support.
test_pkgs=(
  googletest libbenchmark-dev:i386 qemu-user libclang-rt-14-dev
  zlib1g-dev:i386 # benchmarks only: zlib's inflate as the speed reference for the block codecs
  # tests and benchmarks only: libcrypto as the reference for the RSA operation
  # and the speed reference for the hashes and RC4; published vectors
  libssl-dev:i386 openssl python3-cryptography-vectors
  libavcodec-dev:i386 # tests and benchmarks only: libavcodec's VP6 decoder as the reference for the video decoder, its adpcm_ms as the speed reference for the Zav decoders
  libode-dev:i386 # benchmarks only: ODE's collider as the speed reference for the collision shapes
  libboost-dev:i386 # benchmarks only: Boost's lock-free queue as the speed reference for the render command buffers
  lame libmpg123-dev:i386 # tests and benchmarks only: lame encodes the Layer III test streams, libmpg123 is their decoding reference
  xvfb xauth # tests and benchmarks only: the X server the OpenGL device draws in without a display
  x11-apps x11-utils # tests only: xwd and xwininfo take the game window's screenshots
  libxtst-dev:i386 # tests only: key presses sent into the game's window as a keyboard sends them
  libsamplerate0-dev:i386 libsoxr-dev:i386 # benchmarks only: the speed references of the legacy resampler
)

# Speed references linked only by the benchmarks. The native build (x86-64)
# measures against each reference's amd64 build, installed beside the i386 one
# where Debian lets the two architectures share (Multi-Arch: same).
bench_pkgs=(
  liblz4-dev:i386 liblz4-dev:amd64         # LZ4's decoder beside JDLZ
  libmimalloc-dev:i386 libmimalloc-dev:amd64 # mimalloc beside FastMem
  libsquish-dev:i386 # libsquish's cluster fit beside the DXT encoder (its amd64 build cannot be installed beside it)
  libfftw3-dev:i386 libfftw3-dev:amd64 # FFTW's real transforms beside the convolution reverb
  libbenchmark-dev:amd64 zlib1g-dev:amd64 libssl-dev:amd64 libavcodec-dev:amd64 libboost-dev:amd64
  libsdl2-dev:amd64 # the audio mix benchmark links the sound output library
  libsamplerate0-dev:amd64 libsoxr-dev:amd64 # the legacy resampler's speed references
  libmpg123-dev:amd64 # libmpg123 beside the Layer III decoders
  libccd2:amd64 # ODE's amd64 build needs it
  liblapack-dev:amd64 # LAPACK's band solver beside the line solver's
  libbullet-dev:amd64 # Bullet's axis sweep beside the avoidance step
  python3 # scripts/bench.sh reads the results with it
)
# The reader of GCC's coverage counters (scripts/coverage.sh).
coverage_pkgs=(gcovr)
# ODE's packages are not Multi-Arch: its amd64 build cannot be installed beside
# the i386 one, so its two packages are unpacked into this folder, where the
# native build looks for them (cmake -DTARMAC_AMD64_ROOT=...).
amd64_root="${TARMAC_AMD64_ROOT:-/opt/tarmac-bench/amd64}"
amd64_unpacked=(libode8:amd64 libode-dev:amd64)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

missing=()
wanted=("${build_pkgs[@]}" "${test_pkgs[@]}")
if [ "$bench" = 1 ]; then wanted+=("${bench_pkgs[@]}"); fi
if [ "$coverage" = 1 ]; then wanted+=("${coverage_pkgs[@]}"); fi
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ] || [ "${need_update:-0}" = 1 ]; then
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

if [ "$bench" = 1 ] && [ ! -e "$amd64_root/usr/lib/x86_64-linux-gnu/libode.so" ]; then
  echo "deps: unpacking ${amd64_unpacked[*]} into $amd64_root"
  tmp=$(mktemp -d)
  chmod 755 "$tmp" # apt-get download writes as its own user
  (cd "$tmp" && apt-get download -qq "${amd64_unpacked[@]}")
  $SUDO mkdir -p "$amd64_root"
  for deb in "$tmp"/*.deb; do $SUDO dpkg-deb -x "$deb" "$amd64_root"; done
  rm -rf "$tmp"
fi
echo "deps: all present"
