# bash completion for ordovane-cli: commands, each command's options, and database files (*.mdb, *.accdb)
# or folders where an option or command wants them. Plain compgen, so it needs nothing else loaded.

_ordovane_cli_files() {
    # Folders to walk into, and Access databases in any letter case.
    local IFS=$'\n'
    COMPREPLY+=($(compgen -d -- "$1"))
    COMPREPLY+=($(compgen -f -X '!*.[mM][dD][bB]' -- "$1"))
    COMPREPLY+=($(compgen -f -X '!*.[aA][cC][cC][dD][bB]' -- "$1"))
}

_ordovane_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="check compact create-sample decrypt export info repair tables"
    local password="--password-file --ask-password"
    local command="" i
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        check | compact | create-sample | decrypt | export | info | repair | tables)
            command=${COMP_WORDS[i]}
            break
            ;;
        esac
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local IFS=$'\n'
    case $prev in
    --password-file | -o | --output)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    -d | --output-dir)
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    --format)
        COMPREPLY=($(compgen -W $'jet4\nace12' -- "$cur"))
        return
        ;;
    --size-mb)
        return
        ;;
    esac
    unset IFS

    local options
    case $command in
    info | check) options="--json --quiet $password" ;;
    compact) options="--output --output-dir --jobs --json --quiet $password" ;;
    repair) options="--output --output-dir --json --quiet $password" ;;
    decrypt) options="--output $password" ;;
    tables | export) options="$password" ;;
    create-sample) options="--size-mb --format" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
    elif [[ $command == create-sample ]]; then
        local IFS=$'\n'
        COMPREPLY=($(compgen -d -- "$cur"))
    else
        _ordovane_cli_files "$cur"
    fi
}

complete -F _ordovane_cli -o filenames ordovane-cli
