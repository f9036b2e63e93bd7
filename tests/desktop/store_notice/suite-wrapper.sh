#!/usr/bin/env bash
# The full-disk test dictates: it needs the test microphone.
exec "$(dirname "$0")/../../support/with-test-microphone" "$@"
