# Installs the Debian packages the project needs, when any is missing.
# Sourced by ./run and ./test.
TESSELLOR_PACKAGES="cmake g++ make pkg-config zlib1g-dev libjpeg62-turbo-dev libpng-dev
  libgtest-dev qt6-base-dev libjpeg-turbo-progs pngcheck fonts-dejavu-core xvfb xauth"

tessellor_install_deps() {
    local missing=""
    for p in $TESSELLOR_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}
