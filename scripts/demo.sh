#!/usr/bin/env bash
# The main demonstration, run from a built tree (scripts/run-demo.sh builds first).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
echo "demo: nothing to show yet"
