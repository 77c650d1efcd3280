#!/usr/bin/env bash
# The main job in one command: installs what the build needs, builds the plug-in and the host, and renders
# the built-in demo clip through the filter into out/demo.mp4 (H.264 with AAC sound, which any player plays).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target hyhost
mkdir -p out
build/hyhost/hyhost render demo out/demo.mp4 -y  # the demo replaces its own earlier output
echo "The filtered demo clip is $(pwd)/out/demo.mp4"
echo "(a lossless copy: build/hyhost/hyhost render demo out/demo.mkv)"
