#!/usr/bin/env bash
# Installs what is missing, builds the plug-in (Standalone, VST3, LV2) and starts the standalone app,
# pointed at a local stand-in of the transcription service when one is built.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
# Only what this runs: the plug-ins with the app, and the local service when its sources are here.
targets=(Corvane_All)
[ -f localhub/CMakeLists.txt ] && targets+=(localhub)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

app="$build/Corvane_artefacts/Release/Standalone/Corvane Transcription Plugin"

if [ -x "$build/localhub/localhub" ]; then
    data=$(mktemp -d)
    "$build/localhub/localhub" --port 0 --storage-port 0 --seed localhub/demo-seed.json --data "$data" > "$data/ports.txt" &
    hub_pid=$!
    trap 'kill $hub_pid 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do grep -q '^hub ' "$data/ports.txt" 2>/dev/null && break; sleep 0.1; done
    QV_HUB_URL=$(sed -n 's/^hub //p' "$data/ports.txt")
    export QV_HUB_URL
    echo "Local service at $QV_HUB_URL (demo account: see localhub/demo-seed.json)"
fi

"$app"
