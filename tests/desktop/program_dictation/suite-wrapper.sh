#!/usr/bin/env bash
# The program dictates from the test microphone.
exec "$(dirname "$0")/../../support/with-test-microphone" "$@"
