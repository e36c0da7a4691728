# Quarn completion helper: a hidden zsh that answers the application's completion requests
# with the user's own completion system. Read by our .zshrc after the user's configuration,
# with zsh's default options and no aliases; the functions here keep running that way.
#
# The application types its requests into the helper's terminal:
#   ESC [ 5555 ~, " _qn_cd '\xNN...'", CR   change folder; answered by READY
#   ESC [ 5555 ~, the command line, TAB     answered by one candidate frame
# Records start with RS (0x1E) and end with LF; fields are separated by US (0x1F) and
# percent-encoded:
#   RS READY LF                  the line editor is ready (at start, after every _qn_cd)
#   RS BEGIN LF                  a frame of candidates begins
#   RS C US word [US desc] LF    one candidate: the full, unquoted replacement of the word
#   RS END LF                    the frame is complete (also when there are no candidates)

typeset -gi _qn_ready_due=1    # READY is owed at the next start of the line editor
typeset -gi _qn_capturing=0    # compadd is collecting candidates
typeset -ga _qn_words _qn_descs
typeset -gA _qn_seen

# The helper keeps no history: nothing typed into it reaches the user's history file.
builtin unset HISTFILE
SAVEHIST=0

# The user's configuration may not start the completion system; then we do, ignoring
# insecure folders (never trusting them), with the dump file kept in our folder rather than
# left in the user's.
if (( ! ${+_comps} )); then
    builtin autoload -Uz compinit && compinit -i -d "$_qn_dir/zcompdump"
fi

# REPLY = $1 with every byte other than letters, digits and "/._~-" written as %XX.
_qn_percent_encode() {
    builtin emulate -L zsh -o extended_glob -o no_multibyte
    REPLY=${1//(#m)[^A-Za-z0-9\/._~-]/%${(l:2::0:)$(( [##16] #MATCH ))}}
}

# Changes folder to $1, given as \xNN for every byte so that no name needs quoting. READY
# follows at the next prompt even when the folder cannot be entered.
_qn_cd() {
    builtin emulate -L zsh -o extended_glob
    _qn_ready_due=1
    [[ $1 == (\\x[0-9a-fA-F][0-9a-fA-F])## ]] || return 1
    builtin cd -q -- "${(g::)1}"
}

_qn_line_init() {
    if (( _qn_ready_due )); then
        _qn_ready_due=0
        builtin print -rn -- $'\x1eREADY\n'
    fi
}

_qn_clear_buffer() {
    BUFFER=
}

# Stands in for the builtin while a request is answered: the candidates each call adds are
# noted as the full words they would make, then added as usual so that the completion system
# runs its course.
compadd() {
    if (( ! _qn_capturing )); then
        builtin compadd "$@"
        return
    fi
    builtin setopt extended_glob
    local -A value
    local flags= arg letters letter
    local -i i=1
    while (( i <= $# )); do
        arg=${@[i]}
        [[ $arg == -[^-]* ]] || break
        letters=${arg#-}
        while [[ -n $letters ]]; do
            letter=${letters[1]}
            letters=${letters[2,-1]}
            case $letter in
            ([FPSpsiIWdJVXxrRDOAEM])
                # An option with a value, attached or in the next word.
                if [[ -z $letters ]]; then
                    (( i++ ))
                    letters=${@[i]-}
                fi
                value[$letter]=$letters
                letters=
                ;;
            (o)
                # The sort order is optional: attached, or the next word when it is one.
                if [[ -z $letters &&
                      ${@[i+1]-} == (match|nosort|numeric|reverse)(,(match|nosort|numeric|reverse))# ]]; then
                    (( i++ ))
                fi
                letters=
                ;;
            (*)
                flags+=$letter
                ;;
            esac
        done
        (( i++ ))
    done
    # Calls that only ask which words match are the completion system's own business.
    if (( ${+value[O]} || ${+value[A]} || ${+value[D]} )); then
        builtin compadd "$@"
        return
    fi

    local -a matched displays
    if [[ -n ${value[d]-} ]]; then
        displays=("${(@P)value[d]}")
        builtin compadd -O matched -D displays "$@"
    else
        builtin compadd -O matched "$@"
    fi
    builtin compadd "$@"
    local -i ret=$?

    local prefix=${(Q)IPREFIX}${(Q)value[i]-}${(Q)value[p]-}${(Q)value[P]-}
    local word description
    local -i k
    for (( k = 1; k <= $#matched; k++ )); do
        word=${matched[k]}
        [[ $flags == *Q* ]] && word=${(Q)word}
        if [[ $flags == *f* ]] &&
           _qn_is_folder "$word" ${+value[W]} "${value[W]-}" "${(Q)value[p]-}${(Q)value[P]-}"; then
            word+=/
        elif [[ ${value[S]-} == / ]]; then
            word+=/
        fi
        description=
        [[ ${displays[k]-} == *' -- '* ]] && description=${displays[k]#* -- }
        word=$prefix$word
        # Several tags may offer one word (an option in two groups): it is listed once, with
        # the first description found.
        if (( ${+_qn_seen[$word]} )); then
            [[ -z ${_qn_descs[_qn_seen[$word]]} ]] && _qn_descs[_qn_seen[$word]]=$description
        else
            _qn_words+=("$word")
            _qn_descs+=("$description")
            _qn_seen[$word]=$#_qn_words
        fi
    done
    return ret
}

# Whether the file match $1 names a folder: below the file prefix $3 (the real folder the
# completion looked in) when $2 says there is one, else below the typed folder $4.
_qn_is_folder() {
    if (( $2 )); then
        [[ -d $3$1 ]]
        return
    fi
    local typed=$4
    [[ $typed == '~'(/*|) ]] && typed=$HOME${typed#\~}
    [[ -d $typed$1 ]]
}

# Completion is left to draw nothing and insert nothing: we only want the candidates.
_qn_completion_done() {
    compstate[insert]=
    compstate[list]=
    builtin unset MENUSELECT
}

# TAB: completes the buffer and prints one frame. A TAB with more input waiting is part of
# the command line the application is still typing, and goes in as text.
_qn_complete() {
    if (( PENDING > 0 )); then
        LBUFFER+=$'\t'
        return 0
    fi
    _qn_words=()
    _qn_descs=()
    _qn_seen=()
    _qn_capturing=1
    {
        # The completion functions see the user's options, as in the user's own shell.
        builtin setopt ${(k)_qn_user_options[(R)on]} 2>/dev/null
        builtin unsetopt ${(k)_qn_user_options[(R)off]} 2>/dev/null
        comppostfuncs=(_qn_completion_done)
        builtin zle _qn_complete_word
    } always {
        _qn_capturing=0
    }
    _qn_print_frame
    return 0
}

_qn_print_frame() {
    local frame=$'\x1eBEGIN\n'
    local -i k
    for (( k = 1; k <= $#_qn_words; k++ )); do
        _qn_percent_encode "$_qn_words[k]"
        frame+=$'\x1eC\x1f'$REPLY
        if [[ -n $_qn_descs[k] ]]; then
            _qn_percent_encode "$_qn_descs[k]"
            frame+=$'\x1f'$REPLY
        fi
        frame+=$'\n'
    done
    frame+=$'\x1eEND\n'
    builtin print -rn -- $frame
}

builtin zle -N _qn_clear_buffer
builtin zle -N _qn_complete
builtin zle -C _qn_complete_word complete-word _main_complete
builtin autoload -Uz add-zle-hook-widget
add-zle-hook-widget line-init _qn_line_init

# The helper's own keymap: every printable byte is text and only our keys do anything else,
# so that no binding or widget of the user's configuration changes what the application types.
builtin bindkey -N _qn_keys
builtin bindkey -M _qn_keys -R ' '-'~' .self-insert
builtin bindkey -M _qn_keys -R '\M-^@'-'\M-^?' .self-insert
builtin bindkey -M _qn_keys '^M' .accept-line
builtin bindkey -M _qn_keys '^J' .accept-line
builtin bindkey -M _qn_keys '^I' _qn_complete
builtin bindkey -M _qn_keys '^[[5555~' _qn_clear_buffer
builtin bindkey -A _qn_keys main
