#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the release build, installs it on this machine, tries what it
# installed, and removes it again (also when a check fails). Needs root, as installing does.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "The package test installs and removes comframe's Debian package; run it as root:" >&2
    echo "  sudo scripts/package-test.sh" >&2
    exit 1
fi
# Removing afterwards would take away a comframe installed by someone else.
if dpkg-query -W -f='${Status}' comframe 2>/dev/null | grep -q "ok installed"; then
    echo "package test: a comframe package is installed already; remove it first" >&2
    echo "  (dpkg --purge comframe)" >&2
    exit 1
fi

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
rm -f build/release/comframe_*.deb
cpack --preset deb
packages=(build/release/comframe_*.deb)
package=${packages[0]}
echo "-- $package"
dpkg-deb --field "$package" Package Version Architecture Maintainer Section Depends Recommends

fail() {
    echo "package test: $*" >&2
    exit 1
}

# Debian's own checks: no error and no warning (informational notes are shown, not failed on).
# Run as root here, which lintian refuses unless told.
lintian_report=$(lintian --allow-root --tag-display-limit 0 "$package" 2>&1) ||
    [ -n "$lintian_report" ] || fail "lintian did not run"
[ -z "$lintian_report" ] || echo "$lintian_report"
if grep -q '^[EW]: ' <<<"$lintian_report"; then
    fail "lintian reports errors or warnings on $package"
fi
echo "-- lintian: no errors, no warnings"

# The libraries come from what the programs link, and Qt's translations from a package of
# their own.
depends=$(dpkg-deb --field "$package" Depends)
for library in libqt6widgets6 libfontconfig1 libstdc++6 qt6-translations-l10n; do
    [[ $depends == *"$library "* || $depends == *"$library,"* || $depends == *"$library" ]] ||
        fail "Depends does not name $library: $depends"
done

installed=false
remove_package() {
    if $installed; then
        dpkg --purge comframe >/dev/null || true
        if dpkg-query -W -f='${Status}' comframe 2>/dev/null | grep -q "ok installed"; then
            echo "package test: comframe could not be removed" >&2
            exit 1
        fi
        echo "-- removed"
    fi
}
trap remove_package EXIT

installed=true
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=120 \
    "./$package" >/dev/null

# The installed programs, as a user starts them: the version is the package's own.
version=$(/usr/bin/comframe --version)
package_version=$(dpkg-query -W -f='${Version}' comframe)
[ "$version" = "comframe ${package_version%-*}" ] ||
    fail "comframe --version says '$version', the package is $package_version"
echo "-- $version"
# The distribution's hardening: PIE, stack protector, fortified functions, full RELRO with
# immediate binding (lintian tells only some of these as warnings). Debian 12's flags have no
# control flow protection, which hardening-check would ask for too (stack clash it does not
# require).
hardening-check --nocfprotection /usr/bin/comframe /usr/bin/comframe-devicesim ||
    fail "the programs are not built with the distribution's hardening flags"
usage=$(comframe-devicesim --help)
[[ $usage == "Usage: comframe-devicesim"* ]] || fail "comframe-devicesim --help: $usage"
[ "$(command -v comframe-devicesim)" = /usr/bin/comframe-devicesim ] ||
    fail "comframe-devicesim is not /usr/bin/comframe-devicesim"

desktop-file-validate /usr/share/applications/comframe.desktop ||
    fail "the desktop entry is not valid"
for size in 16 32 48 64 128 256; do
    [ -s "/usr/share/icons/hicolor/${size}x${size}/apps/comframe.png" ] ||
        fail "no ${size}x${size} icon"
done
[ -s /usr/share/icons/hicolor/scalable/apps/comframe.svg ] || fail "no scalable icon"
contents=$(dpkg-deb --contents "$package")
for page in comframe comframe-devicesim; do
    [[ $contents == *" ./usr/share/man/man1/$page.1.gz"* ]] || fail "the package holds no man page $page"
    # Slim Debian images tell dpkg to leave out every manual page.
    if grep -qs '^path-exclude=\?/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
        echo "-- man page $page: in the package (this system's dpkg leaves out /usr/share/man)"
        continue
    fi
    [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w "$page")"
    MANWIDTH=80 LC_ALL=C.UTF-8 man "$page" 2>/dev/null | grep -q "^NAME" ||
        fail "man $page shows no NAME"
done
grep -q "Copyright (c) 2026 the comframe developers" /usr/share/doc/comframe/LICENSE ||
    fail "no licence in /usr/share/doc/comframe"
grep -q "^Files: \*" /usr/share/doc/comframe/copyright || fail "no copyright file in /usr/share/doc/comframe"
zcat /usr/share/doc/comframe/changelog.Debian.gz | grep -q "^comframe ($package_version) " ||
    fail "the changelog does not start with $package_version"
echo "-- installed files are in place"
