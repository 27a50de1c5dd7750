# SPDX-License-Identifier: MIT
# bash completion for zorvek(1): its commands, each command's options, file
# names for files, environment variable names for --key-env.
#
# The word lists below are what `zorvek --help` and `zorvek COMMAND --help`
# list; tests/tool/completion_test.py compares them, so change both together.

_zorvek_commands='pack unpack crc uuencode uudecode xor substitute transpose demo help'
_zorvek_global='-h --help --version'
_zorvek_opts_pack='-h --help --version -o --output -f --force --threads'
_zorvek_opts_unpack='-h --help --version -o --output -f --force --limit'
_zorvek_opts_crc='-h --help --version -c --check --quiet --status --strict -w --warn --ignore-missing'
_zorvek_opts_uuencode='-h --help --version -o --output -f --force -n --name -m --mode'
_zorvek_opts_uudecode='-h --help --version -o --output -f --force'
_zorvek_opts_xor='-h --help --version -o --output -f --force --key-file --key-env'
_zorvek_opts_substitute='-h --help --version -o --output -f --force --key-file --key-env'
_zorvek_opts_transpose='-h --help --version -o --output -f --force --key-file --key-env'
_zorvek_opts_demo='-h --help --version'
_zorvek_opts_help='-h --help --version'
# Options followed by a value, and what the value is.
_zorvek_file_values='-o --output --key-file'
_zorvek_env_values='--key-env'
_zorvek_other_values='--limit -n --name -m --mode --threads'

_zorvek_has() {  # _zorvek_has WORD LIST...: is WORD one of LIST?
    local w=$1; shift
    local x
    for x in $*; do [[ $x == "$w" ]] && return 0; done
    return 1
}

_zorvek_reply() {  # _zorvek_reply COMPGEN-ARGS...: one reply per line, spaces kept
    mapfile -t COMPREPLY < <(compgen "$@")
}

_zorvek() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --output=FILE: bash splits at "=", so the option is the word before it.
    if [[ $cur == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]} cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()

    # The command: the first word after the program that is not an option.
    local i command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]] && _zorvek_has "${COMP_WORDS[i]}" $_zorvek_commands; then
            command=${COMP_WORDS[i]}
            break
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            _zorvek_reply -W "$_zorvek_global" -- "$cur"
        else
            _zorvek_reply -W "$_zorvek_commands" -- "$cur"
        fi
        return 0
    fi

    if _zorvek_has "$prev" $_zorvek_file_values; then
        compopt -o filenames 2>/dev/null
        _zorvek_reply -f -- "$cur"
        return 0
    elif _zorvek_has "$prev" $_zorvek_env_values; then
        _zorvek_reply -e -- "$cur"
        return 0
    elif _zorvek_has "$prev" $_zorvek_other_values; then
        return 0
    fi

    local options_var=_zorvek_opts_${command//-/_}
    if [[ $command == help && $cur != -* ]]; then
        _zorvek_reply -W "$_zorvek_commands" -- "$cur"   # zorvek help COMMAND
    elif [[ $cur == -* ]]; then
        _zorvek_reply -W "${!options_var}" -- "$cur"
    elif [[ $command != demo ]]; then
        compopt -o filenames 2>/dev/null
        _zorvek_reply -f -- "$cur"
    fi
    return 0
}
complete -F _zorvek zorvek
