#!/bin/bash
# Installs what a job needs on Debian 12 and is missing, and says so.
# Usage: tools/setup.sh image|run|fuzz|test
set -euo pipefail
cd "$(dirname "$0")/.."

image_packages=(clang-19 lld-19 llvm-19 cmake ninja-build python3)
run_packages=(qemu-system-arm qemu-efi-aarch64 u-boot-qemu seabios swtpm)
host_packages=(g++ libclang-rt-19-dev libgtest-dev libgmock-dev zlib1g-dev libfdt-dev)
check_packages=(clang-format-19 clang-tidy-19 flake8 python3-pytest python3-pytest-xdist
                python3-pefile python3-libfdt sbsigntool openssl)

install_missing() {
    local missing=() as_root=()
    for package in "$@"; do
        [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] ||
            missing+=("$package")
    done
    ((${#missing[@]} > 0)) || return 0

    echo "Installing ${missing[*]}"
    ((EUID == 0)) || as_root=(sudo)
    # One unreachable source must not stop us: the install fails if a package is really missing.
    "${as_root[@]}" apt-get -qq update || true
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -qq install --no-install-recommends "${missing[@]}" >/dev/null
}

# With an apt state of our own, so that the system does not gain a foreign architecture.
fetch_arm64_libraries() {
    local work=$PWD/build/arm64.partial
    echo "Fetching the arm64 builds of zlib and libfdt into build/arm64"
    rm -rf "$work"
    mkdir -p "$work/lists/partial" "$work/cache"
    touch "$work/status"

    local apt=(apt-get -qq -o "Dir::State::Lists=$work/lists" -o "Dir::State::status=$work/status"
               -o "Dir::Cache=$work/cache" -o APT::Architecture=arm64 -o APT::Architectures=arm64
               -o "APT::Sandbox::User=$(id -un)")
    "${apt[@]}" update || true
    (cd "$work" && "${apt[@]}" download zlib1g-dev libfdt-dev)
    for package in "$work"/*.deb; do
        dpkg-deb --extract "$package" "$work/root"
    done
    mv "$work/root" build/arm64
    rm -rf "$work"
}

case ${1-} in
image) install_missing "${image_packages[@]}" ;;
run) install_missing "${image_packages[@]}" "${run_packages[@]}" ;;
fuzz) install_missing "${image_packages[@]}" "${host_packages[@]}" ;;
test) install_missing "${image_packages[@]}" "${run_packages[@]}" "${host_packages[@]}" \
                      "${check_packages[@]}" ;;
*) echo "usage: $0 image|run|fuzz|test" >&2; exit 2 ;;
esac

if [[ $1 != fuzz && -z ${ARM64_PREFIX-} && ! -d build/arm64 ]]; then
    fetch_arm64_libraries
fi
