#!/usr/bin/env bash
# The pages suite needs the test microphone.
exec "$(dirname "$0")/../../support/with-test-microphone" "$@"
