#!/usr/bin/env bash
# The dictation suite needs the test microphone.
exec "$(dirname "$0")/../../support/with-test-microphone" "$@"
