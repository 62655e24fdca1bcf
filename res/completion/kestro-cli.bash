# SPDX-License-Identifier: MIT
# bash completion for kestro-cli. Subcommands and options are read from the program's own --help,
# so the completion always matches the installed program.

_kestro_cli_subcommands() {
    "$@" --help 2>/dev/null | awk '/^Subcommands:/ { on = 1; next } /^[^ ]/ { on = 0 } on && /^  [a-z]/ { print $1 }'
}

_kestro_cli_options() {
    "$@" --help 2>/dev/null | awk '/^Options:/ { on = 1; next } /^[^ ]/ { on = 0 }
        on && /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}

_kestro_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local prog=${COMP_WORDS[0]} i word
    local -a chain=()
    # The chain of subcommands typed so far (kestro-cli params write ...).
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ $word == -* ]] && continue
        if _kestro_cli_subcommands "$prog" "${chain[@]}" | grep -qxF -- "$word"; then
            chain+=("$word")
        fi
    done
    COMPREPLY=()
    case $prev in
    --port)
        local ports
        ports=$("$prog" ports 2>/dev/null | cut -f1)
        [ -d /dev/serial/by-id ] && ports+=$'\n'$(printf '%s\n' /dev/serial/by-id/*)
        mapfile -t COMPREPLY < <(compgen -W "$ports" -- "$cur")
        return
        ;;
    --format)
        mapfile -t COMPREPLY < <(compgen -W "jsonl csv none" -- "$cur")
        return
        ;;
    --discovery)
        mapfile -t COMPREPLY < <(compgen -W "device entity" -- "$cur")
        return
        ;;
    --out | --file | --from | --params | --play | --password-file | --tls-ca | --config | --link)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_kestro_cli_options "$prog" "${chain[@]}")" -- "$cur")
        return
    fi
    local subcommands
    subcommands=$(_kestro_cli_subcommands "$prog" "${chain[@]}")
    if [ -n "$subcommands" ]; then
        mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
    else
        # decode's FILE, and the values of options this script does not know.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -F _kestro_cli kestro-cli
