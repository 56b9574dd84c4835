#!/bin/bash
# Usage: tools/lint.sh lint      checks the format, and runs clang-tidy and flake8
#        tools/lint.sh format    rewrites the C++ sources in the project's format
set -euo pipefail
cd "$(dirname "$0")/.."

sources() {
    find "$@" \( -name '*.cpp' -o -name '*.h' \) | sort
}

# Each file is checked the way that its own build compiles it.
tidy() {
    local preset=$1
    shift
    tools/build.sh "$preset" rebuild_cache
    sources "$@" | grep '\.cpp$' |
        xargs -n 1 -P "$(nproc)" clang-tidy-19 --quiet -p "build/$preset" \
            --extra-arg=-fno-caret-diagnostics
}

aarch64=(boot firmware graphics handoff image options tables tests/bench tests/demo_kernel)
host=(tests/fuzz tests/host tests/sim)

if [[ $1 == format ]]; then
    sources "${aarch64[@]}" "${host[@]}" | xargs clang-format-19 -i
    exit
fi
sources "${aarch64[@]}" "${host[@]}" | xargs clang-format-19 --dry-run --Werror
/usr/bin/python3 -m flake8
tidy image "${aarch64[@]}"
tidy host "${host[@]}"
echo "Format and lint checks passed"
