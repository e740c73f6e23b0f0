#!/usr/bin/env bash
# Installs what is missing, builds and starts FernCrest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERNCREST_TESTS=OFF
cmake --build build/app -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting FernCrest under xvfb-run (a virtual X server)."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/app/shell/ferncrest "$@"
fi
exec build/app/shell/ferncrest "$@"
