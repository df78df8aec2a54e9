#!/usr/bin/env bash
# The browser demo: installs what is missing (as root), builds the WebAssembly module and
# serves the demo page on the loopback interface, printing its address.
# Usage: scripts/web-demo.sh [port]   (default 8019)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh ci-web
command -v npm >/dev/null || bash scripts/install-deps.sh ci-web-npm
bash scripts/web-build.sh
exec node web/demo/serve.js "${1:-8019}"
