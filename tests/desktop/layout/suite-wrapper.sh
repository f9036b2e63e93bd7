#!/usr/bin/env bash
# The start-up permission check asks the web view for a microphone: the
# suite needs the test microphone.
exec "$(dirname "$0")/../../support/with-test-microphone" "$@"
