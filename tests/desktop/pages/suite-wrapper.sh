#!/usr/bin/env bash
# Runs the pages suite with the test microphone: the caller's sound server
# when it has one (scripts/test starts it), otherwise a private one started
# here the same way and stopped by PID afterwards.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${PULSE_SERVER:-}" ]; then
  export ORVANE_TEST_RUNTIME="${ORVANE_DESKTOP_DIR:-$(mktemp -d)}"
  orvane_pids=()
  # shellcheck source=../../../scripts/env/pulse.sh
  source "$here/../../../scripts/env/pulse.sh" || exit 1
  trap 'for p in "${orvane_pids[@]}"; do kill "$p" 2>/dev/null; done' EXIT
fi
"$@"
