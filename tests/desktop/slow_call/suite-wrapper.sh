#!/usr/bin/env bash
# The signed-in start without the driver needs a sign-in kept from an earlier
# run: a real, unlocked keyring of its own, as the accounts suite has.
exec "$(dirname "$0")/../program_accounts/suite-wrapper.sh" "$@"
