#!/usr/bin/env bash
# Installs what is needed, builds and runs the main demonstration.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
exec bash scripts/demo.sh "$@"
