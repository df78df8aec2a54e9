#!/usr/bin/env bash
# Every C and C++ file of ours follows .clang-format.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh ci-format
git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "formatting: clean"
