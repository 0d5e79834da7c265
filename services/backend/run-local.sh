#!/usr/bin/env bash
# Runs quorlan-backend for local play: https://127.0.0.1:8443/games_db/ with a SQLite file,
# certificate and config under the player's data folder (created on first run by
# local-setup.sh), and the house advertisements the build renders into its asset folder.
# Usage: services/backend/run-local.sh [build folder] [extra options...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build/default}"
shift || true
dir="$("$here/local-setup.sh")"
exec "$build/services/backend/quorlan-backend" --config "$dir/backend.toml" \
  --ads-folder "$build/assets/ads" "$@"
