# Fetching Debian's source packages for the Windows cross-builds, and finding
# a build made before (windows-deps.sh, windows-qt.sh). Sourced; fetch uses
# the caller's $work (where sources are unpacked) and $prefix (whose
# `versions` lists what was built).

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt-get source needs deb-src lines for the archive and suites apt already
# uses; they go into a file of their own, written only when none is there.
ensure_deb_src() {
    if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return 0
    fi
    local codename
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    echo "Adding deb-src lines for $codename to /etc/apt/sources.list.d/tessellor-deb-src.sources"
    $sudo tee /etc/apt/sources.list.d/tessellor-deb-src.sources > /dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    $sudo apt-get update -qq
}

# Fetches `package` at `version` and prints its folder. A security update's
# source may be missing from the mirror: then the newest version that can be
# had is taken, and said.
fetch() {
    local package="$1" version="$2" v
    local found
    found="$(find "$work" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n 1)"
    if [ -z "$found" ]; then
        for v in "$version" $(apt-cache showsrc --only-source "$package" 2>/dev/null |
                              awk '/^Version:/ {print $2}' | sort -rV | uniq); do
            if (cd "$work" && apt-get source -qq "$package=$v" > /dev/null 2>&1); then
                [ "$v" = "$version" ] || echo "warning: $package $version not in the archive; built $v" >&2
                echo "$package $v" >> "$prefix/versions"
                break
            fi
        done
        found="$(find "$work" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n 1)"
    fi
    [ -n "$found" ] || { echo "Cannot fetch the source of $package" >&2; exit 1; }
    echo "$found"
}

# Prints the prefix of a build made before and ends the script, when `key`
# was built into `cache` and completed; `current` then points at it.
use_cached_build() {  # cache key
    if [ -f "$1/$2/.complete" ]; then
        ln -sfn "$2" "$1/current"
        echo "$1/$2"
        exit 0
    fi
}
