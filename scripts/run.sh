#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing for building and running (not the test tools), builds comframe and
# starts it.
#
# Unless COMFRAME_COM1 is already set, COM1 is wired to the simulated device on a
# pseudo-terminal, so the tool can be tried without hardware. With --real-ports, COM1 to COM3
# are the machine's own serial ports (or whatever COMFRAME_COM1..3 name).
set -euo pipefail
cd "$(dirname "$0")/.."

real_ports=false
case "${1:-}" in
    --real-ports) real_ports=true ;;
    "") ;;
    *) echo "usage: $0 [--real-ports]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

if ! $real_ports && [ -z "${COMFRAME_COM1:-}" ]; then
    scratch=$(mktemp -d)
    device=
    # On Ctrl+C the device has had the signal too and may be gone already: nothing here may
    # fail, or set -e would end the trap before the folder is removed.
    remove_device() {
        if [ -n "$device" ]; then
            kill "$device" 2>/dev/null || true
            wait "$device" 2>/dev/null || true
        fi
        rm -rf "$scratch"
    }
    trap remove_device EXIT
    build/release/devicesim/comframe-devicesim --persist --link "$scratch/com1" >/dev/null &
    device=$!
    for _ in $(seq 50); do [ -e "$scratch/com1" ] && break; sleep 0.1; done
    export COMFRAME_COM1="$scratch/com1"
    echo "COM1 is the simulated device ($COMFRAME_COM1)"
fi

build/release/ui/comframe
