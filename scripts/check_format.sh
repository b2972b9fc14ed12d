#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: every tracked source file is in the project's format"
