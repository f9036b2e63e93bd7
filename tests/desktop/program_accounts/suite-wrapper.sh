#!/usr/bin/env bash
# The program keeps its sign-ins in a real, unlocked gnome-keyring: one of its
# own on a private bus, started here and stopped by PID afterwards.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export ORVANE_TEST_RUNTIME="${ORVANE_DESKTOP_DIR:-$(mktemp -d)}"
orvane_pids=()
# shellcheck source=../../../scripts/env/keyring.sh
source "$here/../../../scripts/env/keyring.sh"
trap 'for p in "${orvane_pids[@]}"; do kill "$p" 2>/dev/null; done' EXIT
"$@"
