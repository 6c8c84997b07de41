# bash completion for korvelctl
_korvelctl() {
  local cur prev words cword
  _init_completion -n = 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  }
  local global="--simulate --simulate= --trace= --device -q --quiet --help --version"
  local commands="status profile rate monitor backup restore kbp keys lighting sim doctor devices apps help"
  local cmd="" sub="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -*) ;;
      *)
        if [[ -z $cmd ]]; then cmd=${words[i]}
        elif [[ -z $sub && ($cmd == kbp || $cmd == lighting || $cmd == sim) ]]; then sub=${words[i]}
        fi ;;
    esac
  done
  case $prev in
    --profile) COMPREPLY=($(compgen -W "1 2 3" -- "$cur")); return ;;
    --multicolor) COMPREPLY=($(compgen -W "on off" -- "$cur")); return ;;
    --direction) COMPREPLY=($(compgen -W "first second" -- "$cur")); return ;;
    --device) COMPREPLY=($(compgen -W "$(ls /dev/hidraw* 2>/dev/null)" -- "$cur")); return ;;
    -o|--output|--trace) COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac
  if [[ $cur == --trace=* || $cur == --simulate=* ]]; then
    COMPREPLY=($(compgen -f -- "${cur#*=}"))
    return
  fi
  local words_for=""
  case $cmd in
    "") words_for="$commands $global" ;;
    status|keys|devices) words_for="--json" ;;
    help) words_for="$commands" ;;
    profile) words_for="1 2 3" ;;
    rate) words_for="1 2 3 4 --profile" ;;
    monitor) words_for="--count --wait --inject" ;;
    backup) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    restore) words_for="--verify"; COMPREPLY=($(compgen -f -- "$cur")) ;;
    kbp)
      case $sub in
        "") words_for="new check dump build" ;;
        dump) words_for="-o --output"; COMPREPLY=($(compgen -f -- "$cur")) ;;
        *) COMPREPLY=($(compgen -f -- "$cur")); return ;;
      esac ;;
    lighting)
      case $sub in
        "") words_for="show set defaults key slot preview" ;;
        show) words_for="--profile --json" ;;
        set) words_for="--profile mode= brightness= speed= direction=first direction=second color= multicolor=on multicolor=off choice=red choice=yellow choice=green choice=blue" ;;
        defaults|key) words_for="--profile" ;;
        slot) words_for="--profile --name 0 1 2 3 4 5 6 7 8 9" ;;
        preview) words_for="--ticks --multicolor --direction --color --seed --profile --hex" ;;
      esac ;;
    sim)
      case $sub in
        "") words_for="show reset" ;;
        reset) words_for="--data" ;;
      esac ;;
    doctor) words_for="" ;;
  esac
  COMPREPLY+=($(compgen -W "$words_for" -- "$cur"))
  [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
  return 0
}
complete -F _korvelctl korvelctl
