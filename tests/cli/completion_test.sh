#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Drives the bash and zsh completion of kestro-cli as the shells would and checks what it offers.
# Usage: completion_test.sh KESTRO_CLI_DIR SOURCE_DIR
set -u
PATH=$1:$PATH
source_dir=$2
failures=0

check() { # what, offered words, expected word, [word that must not be offered]
    local what=$1 offered=$2 want=$3 unwanted=${4:-}
    if ! grep -qxF -- "$want" <<<"$offered"; then
        echo "FAIL $what: \"$want\" not offered; offered: $(tr '\n' ' ' <<<"$offered")"
        failures=$((failures + 1))
    elif [ -n "$unwanted" ] && grep -qxF -- "$unwanted" <<<"$offered"; then
        echo "FAIL $what: \"$unwanted\" offered; offered: $(tr '\n' ' ' <<<"$offered")"
        failures=$((failures + 1))
    fi
}

cases=(
    # line typed (the last word is the one completed) | expected | not expected
    "kestro-cli re|record|ports"
    "kestro-cli |simulate|"
    "kestro-cli params w|write|read"
    "kestro-cli --v|--version|"
    "kestro-cli record --p|--port|--gate-count"
    "kestro-cli params write --port p --gate|--gate-count|"
    "kestro-cli decode x.dat --format c|csv|jsonl"
    "kestro-cli w|watch|version"
    "kestro-cli watch --e|--empty|"
    "kestro-cli rep|report|record"
)

# shellcheck source=/dev/null
source "$source_dir/res/completion/kestro-cli.bash"
for c in "${cases[@]}"; do
    IFS='|' read -r line want unwanted <<<"$c"
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _kestro_cli
    check "bash: $line" "$(printf '%s\n' "${COMPREPLY[@]}")" "$want" "$unwanted"
done

if command -v zsh >/dev/null; then
    for c in "${cases[@]}"; do
        IFS='|' read -r line want unwanted <<<"$c"
        # compadd and _files stand in for the completion system: they print what is offered.
        offered=$(LINE=$line zsh -f -c '
            compadd() { local a; while (( $# )); do
                    if [[ $1 == -a ]]; then print -l -- ${(P)2}; shift 2; else print -- $1; shift; fi
                done; }
            # _describe offers "name:description" pairs: both are printed, the name alone first.
            _describe() { local pair; for pair in ${(P)${@[-1]}}; do
                    print -- ${pair%%:*}; print -- "${pair%%:*} -- ${pair#*:}"; done; }
            _files() { print -- "(files)"; }
            words=(${(z)LINE}); [[ $LINE == *" " ]] && words+=("")
            CURRENT=${#words}; PREFIX=${words[CURRENT]}
            source "$1"' zsh "$source_dir/res/completion/_kestro-cli" 2>&1 | grep -v '^$')
        # zsh offers every candidate and filters by the prefix itself.
        check "zsh: $line" "$offered" "$want"
    done
    # Subcommands and options come with the descriptions of --help.
    for c in "kestro-cli |record -- stream live reports and record the raw bytes" \
        "kestro-cli record --p|--port -- serial port, e.g. /dev/ttyUSB0"; do
        IFS='|' read -r line want <<<"$c"
        offered=$(LINE=$line zsh -f -c '
            compadd() { :; }
            _files() { :; }
            _describe() { local pair; for pair in ${(P)${@[-1]}}; do
                    print -- "${pair%%:*} -- ${pair#*:}"; done; }
            words=(${(z)LINE}); [[ $LINE == *" " ]] && words+=("")
            CURRENT=${#words}; PREFIX=${words[CURRENT]}
            source "$1"' zsh "$source_dir/res/completion/_kestro-cli" 2>&1)
        check "zsh descriptions: $line" "$offered" "$want"
    done
else
    echo "zsh not installed: its completion was not run"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures completion checks failed"
    exit 1
fi
echo "completion checks passed"
