#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on Debian.
# Idempotent: enables i386, runs apt-get update only when something is
# missing, and installs only the missing packages.
set -euo pipefail

# Packages linked into the program or needed to build it.
build_pkgs=(
  cmake ninja-build g++-multilib gcc-multilib clang file ccache
  liblua5.1-0-dev:i386
  libsdl2-dev:i386 # the linux sound output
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
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${build_pkgs[@]}" "${test_pkgs[@]}"; do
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
echo "deps: all present"
