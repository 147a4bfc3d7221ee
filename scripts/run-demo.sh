#!/usr/bin/env bash
# Installs what is needed (the build, runtime and demo roles), builds and runs the main
# demonstration.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh build runtime demo
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
exec bash scripts/demo.sh "$@"
