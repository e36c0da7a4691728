# Quarn shell integration for the interactive shell of a tab. Read by our .zshrc after the
# user's configuration, with zsh's default options and no aliases; every function defined here
# keeps running that way whatever the user's options are.
#
# The shell reports, each sequence carrying the session's nonce and ending in BEL:
#   OSC 133;D;<status>  first thing at a prompt after a command ran
#   OSC 7;file://...    the current folder, at the first prompt and when it changes
#   OSC 1337;histfile=  the history file, at the first prompt and when it changes
#   OSC 133;A           the start of every prompt
#   OSC 133;B           the end of the prompt: the last, zero-width item of PS1
#   OSC 133;C           the command line was accepted; its output begins
# The application clears the line editor with ESC [ 5555 ~ before it sends a command line,
# which comes as typed text or as a bracketed paste.

typeset -gi _qn_ran=0          # a command ran since the last prompt
typeset -g _qn_cwd_sent=       # the folder last reported
typeset -g _qn_hist_sent=      # the history file last reported (or skipped)
typeset -gi _qn_mark_partial_lines=0 # we draw PROMPT_SP's mark, after the command's end
typeset -g _qn_end_mark=$'%{\e]133;B;quarn='$_qn_nonce$'\a%}'
# The right prompt is marked as one, so that its cells are not taken for the command line; the
# plain B after it (no nonce: not an event) tells the terminal that input follows.
typeset -g _qn_right_open=$'%{\e]133;P;k=r\a%}'
typeset -g _qn_right_close=$'%{\e]133;B\a%}'

# Writes one integration sequence: $1 is the OSC text before the nonce piece.
_qn_osc() {
    builtin print -rn -- $'\e]'"$1;quarn=$_qn_nonce"$'\a'
}

# REPLY = $1 with every byte other than letters, digits and "/._~-" written as %XX.
_qn_percent_encode() {
    builtin emulate -L zsh -o extended_glob -o no_multibyte
    REPLY=${1//(#m)[^A-Za-z0-9\/._~-]/%${(l:2::0:)$(( [##16] #MATCH ))}}
}

_qn_report_cwd() {
    [[ $PWD == "$_qn_cwd_sent" ]] && return
    _qn_cwd_sent=$PWD
    local host
    _qn_percent_encode "$HOST"
    host=$REPLY
    _qn_percent_encode "$PWD"
    _qn_osc "7;file://$host$REPLY"
}

# Left out while HISTFILE is unset or holds what cannot travel in the sequence.
_qn_report_histfile() {
    local file=${HISTFILE:+${HISTFILE:a}}
    [[ $file == "$_qn_hist_sent" ]] && return
    _qn_hist_sent=$file
    [[ -z $file || $file == *[\;[:cntrl:]]* ]] && return
    _qn_osc "1337;histfile=$file"
}

# Keeps our prompt hooks first and last and our preexec hook last, also when the user's
# configuration or a plugin loaded later added its own. Takes effect from the next prompt:
# zsh runs the hooks from a copy of the list.
_qn_order_hooks() {
    if [[ ${precmd_functions[1]-} != _qn_precmd_first ||
          ${precmd_functions[-1]-} != _qn_precmd_last ]]; then
        precmd_functions=(_qn_precmd_first ${precmd_functions:#_qn_precmd_(first|last)}
                          _qn_precmd_last)
    fi
    if [[ ${preexec_functions[-1]-} != _qn_preexec ]]; then
        preexec_functions=(${preexec_functions:#_qn_preexec} _qn_preexec)
    fi
}

# What PROMPT_SP does: the mark and enough spaces to fill a line. From the first column they
# end at the margin, and the CR, space, CR that follow wipe them; after a partial line they
# wrap, so the mark stays behind that line and the prompt starts on a fresh one.
_qn_mark_partial_line() {
    builtin emulate -L zsh -o extended_glob
    local mark=${PROMPT_EOL_MARK-'%B%S%#%s%b'}
    # The columns the mark takes: its expansion without the pieces that only set attributes.
    local plain=${(S)mark//\%\{*\%\}}
    plain=${plain//\%[FK]\{[^\}]#\}}
    plain=${plain//\%[BbSsUuFfKk]}
    local -i width=${(m)#${(%)plain}}
    (( COLUMNS > width )) || return 0
    builtin print -rn -- "${(%)mark}${(l:COLUMNS-width:)}"$'\r \r'
}

_qn_precmd_first() {
    local ret=$?
    if (( _qn_ran )); then
        _qn_ran=0
        _qn_osc "133;D;$ret"
    fi
    (( _qn_mark_partial_lines )) && _qn_mark_partial_line
    _qn_report_cwd
    _qn_report_histfile
    _qn_order_hooks
    _qn_osc "133;A"
}

# Runs after every other prompt hook, because themes rewrite PS1 and RPS1 there.
_qn_precmd_last() {
    if [[ $PS1 != *"$_qn_end_mark" ]]; then
        PS1=${PS1//"$_qn_end_mark"}$_qn_end_mark
    fi
    # Until RPS1 is first assigned, a right prompt set as RPROMPT is shown but RPS1 reads as
    # unset; assigning RPS1 joins the two names again.
    local right=${RPS1-${RPROMPT-}}
    right=${right//"$_qn_right_open"}
    right=${right//"$_qn_right_close"}
    if [[ -n $right ]]; then
        RPS1=$_qn_right_open$right$_qn_right_close
    fi
    # The prompt now carries the nonce: it must not reach a program's environment.
    local name
    for name in PS1 PROMPT RPS1 RPROMPT; do
        [[ ${(tP)name} == *export* ]] && builtin typeset -g +x $name
    done
    _qn_bind_keys
}

_qn_preexec() {
    _qn_ran=1
    _qn_order_hooks
    _qn_osc "133;C"
}

# Empties the edit buffer before the application sends a line; vi users are put back into
# insert mode so that the line is typed as text, not as commands.
_qn_clear_buffer() {
    BUFFER=
    [[ $KEYMAP == vicmd ]] && builtin zle -K viins
    return 0
}

# A pasted line goes in as it stands: plugins that rewrite pastes (quoting URLs, say) are
# bypassed by calling the builtin widget itself.
_qn_paste() {
    builtin zle .bracketed-paste
}

# After the user's configuration, and again at every prompt for configurations that bind keys
# late (vi-mode plugins reset their keymaps lazily).
_qn_bind_keys() {
    local keymap
    for keymap in main emacs viins vicmd; do
        builtin bindkey -M $keymap '^[[5555~' _qn_clear_buffer
        builtin bindkey -M $keymap '^[[200~' _qn_paste
    done
}

builtin zle -N _qn_clear_buffer
builtin zle -N _qn_paste
typeset -ga precmd_functions preexec_functions
_qn_order_hooks
_qn_bind_keys
