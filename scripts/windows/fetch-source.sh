#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: fetch-source.sh PACKAGE VERSION DEST
# Fetches and unpacks Debian's source package PACKAGE at VERSION into DEST, through a
# private apt configuration whose source entries are derived from the machine's own
# configured Debian archives (the same places, as deb-src). The system's apt setup is
# not touched.
set -euo pipefail

package=$1
version=$2
dest=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"

# Every enabled entry of this release's archives, turned into a deb-src entry.
. /etc/os-release
{
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        # deb822 stanzas: keep those whose Suites name this release, as deb-src.
        awk -v codename="$VERSION_CODENAME" '
            function flush() {
                if (stanza != "" && suites ~ ("(^| )" codename "([- ]|$)") && enabled)
                    printf "%s\n", stanza
                stanza = ""; suites = ""; enabled = 1
            }
            BEGIN { enabled = 1 }
            /^[[:space:]]*$/ { flush(); next }
            /^[[:space:]]*#/ { next }
            /^Types:/ { stanza = stanza "Types: deb-src\n"; next }
            /^Suites:/ { suites = $0; sub(/^Suites:[[:space:]]*/, "", suites) }
            /^Enabled:[[:space:]]*no/ { enabled = 0 }
            { stanza = stanza $0 "\n" }
            END { flush() }
        ' "$file"
    done
} > "$work/comframe.sources"
{
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] || continue
        awk -v codename="$VERSION_CODENAME" '
            $1 == "deb" {
                for (i = 2; i <= NF; i++) if ($i ~ ("^" codename "([-/]|$)")) { $1 = "deb-src"; print; next }
            }' "$file"
    done
} > "$work/comframe.list"

if [ ! -s "$work/comframe.sources" ] && [ ! -s "$work/comframe.list" ]; then
    echo "fetch-source: no configured archive of Debian $VERSION_CODENAME found in /etc/apt" >&2
    exit 1
fi

mkdir -p "$work/sources.list.d"
cp "$work/comframe.sources" "$work/comframe.list" "$work/sources.list.d/"
apt_options=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$work/sources.list.d"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root"
    -q
)
apt-get "${apt_options[@]}" update
(cd "$work/download" && apt-get "${apt_options[@]}" source --download-only "$package=$version")

rm -rf "$dest"
dpkg-source -x "$work/download/${package}_${version#*:}.dsc" "$dest"
