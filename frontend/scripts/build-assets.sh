#!/usr/bin/env bash
# Builds the front end into frontend/dist for the program's asset table. Installs the npm
# packages from the lock file first when they are missing or older than it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run build --silent
