#!/usr/bin/env bash
# Starts the game in a window from a build folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build/default}"
shift || true
exec "$build/quorlan" "$@"
