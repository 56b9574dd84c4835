#!/bin/bash
# Runs the fuzzers side by side, and fails if one finds something.
# Usage: tools/fuzz.sh FOLDER LIBFUZZER_OPTION...    The corpora, logs and findings go to the folder.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
shift

fuzz() {
    local name=$1 log=$folder/$1.log
    shift
    mkdir -p "$folder/$name"
    if "build/host/tests/fuzz_$name" -timeout=20 "-artifact_prefix=$folder/$name-" "$@" \
        "$folder/$name" >"$log" 2>&1; then
        echo "fuzz $name: $(grep '^Done' "$log")"
    else
        tail -n 60 "$log"
        echo "fuzz $name: FAILED; see $log"
        return 1
    fi
}

jobs=()
fuzz format -max_len=256 "$@" & jobs+=($!)
fuzz tree_file -max_len=1024 "$@" & jobs+=($!)
# Long from the start, to get beyond the command line's limit.
fuzz load_options -max_len=5000 -len_control=0 -dict=tests/fuzz/load_options.dict "$@" & jobs+=($!)

status=0
for job in "${jobs[@]}"; do
    wait "$job" || status=1
done
exit $status
