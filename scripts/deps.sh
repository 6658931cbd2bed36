# Installs the Debian packages the project needs, when any is missing.
# Sourced by ./run, ./test and ./fuzz/run.
TESSELLOR_PACKAGES="cmake g++ make pkg-config zlib1g-dev libjpeg62-turbo-dev libpng-dev
  libtiff-dev libgtest-dev qt6-base-dev libjpeg-turbo-progs pngcheck fonts-dejavu-core xvfb xauth
  desktop-file-utils"
# libFuzzer and its sanitizer runtimes, for ./fuzz/run only.
TESSELLOR_FUZZ_PACKAGES="clang libclang-rt-14-dev"
# The Windows command line: MinGW, zlib for it, wine to run it, what
# cross-builds the other libraries from Debian's sources, and GoogleTest's
# source for its tests; ccache keeps the builds between runs on one machine.
TESSELLOR_WINDOWS_PACKAGES="mingw-w64 libz-mingw-w64-dev wine64 nasm dpkg-dev cmake googletest ccache"

# Without arguments installs TESSELLOR_PACKAGES, else the packages named.
tessellor_install_deps() {
    local wanted="${*:-$TESSELLOR_PACKAGES}"
    local missing=""
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}
