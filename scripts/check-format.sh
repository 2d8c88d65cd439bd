#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails, naming each place, when clang-format (the repository's .clang-format) would change any
# of the C++ files under version control. CLANG_FORMAT names another clang-format to use.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
"${CLANG_FORMAT:-clang-format}" --dry-run --Werror "${files[@]}"
echo "${#files[@]} files as clang-format leaves them"
