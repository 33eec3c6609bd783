#!/usr/bin/env bash
# Stands in for a test whose checker is not installed: says so and skips.
echo "$1 not found: scripts/install-deps.sh installs it"
exit 77
