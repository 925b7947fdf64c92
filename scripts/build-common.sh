# Shared by scripts/demo and scripts/test: installs the Debian packages the project needs
# when they are missing, then configures and builds incrementally.

VASKOR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

vaskor_install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# vaskor_wait_for_file PATH SECONDS: waits until PATH exists; fails after SECONDS.
vaskor_wait_for_file() {
    local deadline=$((SECONDS + $2))
    until [ -e "$1" ]; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

VASKOR_BUILD_PACKAGES=(build-essential cmake pkg-config libwxgtk3.2-dev libace-dev
    libcurl4-openssl-dev libsodium-dev libdeflate-dev zlib1g-dev python3)

# vaskor_build DIR [cmake arguments...]: configures DIR (incrementally: a second run with the
# same arguments changes nothing) and builds everything in it.
vaskor_build() {
    local dir="$1"
    shift
    cmake -S "$VASKOR_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
