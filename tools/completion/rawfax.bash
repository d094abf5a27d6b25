# bash completion for rawfax: commands, each command's options, the values
# of --format, and file names.
_rawfax() {
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "decode encode convert info --help --version" -- "$cur"))
        return
    fi
    command=${COMP_WORDS[1]}
    case $prev in
        --format|--input-format)
            local formats="g3 g3-2d g4 mh mr mmr"
            [[ $command == decode || $command == info || $command == convert ]] && formats+=" auto"
            COMPREPLY=($(compgen -W "$formats" -- "$cur"))
            return ;;
        --set)
            COMPREPLY=($(compgen -W "ImageDescription= DocumentName= PageName= DateTime= Software= Make= Model=
                                     Artist= HostComputer= Orientation=" -- "$cur"))
            compopt -o nospace 2> /dev/null
            return ;;
        --fit)
            COMPREPLY=($(compgen -W "A4 B4 A3 1728 2048 2432" -- "$cur"))
            return ;;
        --conceal)
            COMPREPLY=($(compgen -W "blank repeat" -- "$cur"))
            return ;;
        --row-map)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --width|--height|--offset|--xres|--yres|--rows-per-strip|--k|--threshold|--page|--pages|-j|--jobs|--pdf-params|--password|--max-pixels)
            return ;;
    esac
    local options="--help --quiet"
    case $command in
        decode) options+=" --page -j --strict --format --width --height --offset --input-lsb-first --lsb-first --inverted --pdf-params
                           --fit --scale --fine --standard --square --password --max-pixels --conceal --row-map" ;;
        encode) options+=" --format --lsb-first --tiff --xres --yres --rows-per-strip --min-is-black --no-rtc --k
                           --byte-align --threshold --page -j --set --fit --scale --fine --standard --square --max-pixels" ;;
        convert) options+=" --format --lsb-first --rows-per-strip --min-is-black --no-rtc --k --byte-align --xres
                            --yres --threshold --page -j --input-format --width --height --offset --input-lsb-first
                            --inverted --set --fit --scale --fine --standard --square --password --max-pixels --strict
                            --conceal" ;;
        info) options+=" --password --format --width --height --offset --input-lsb-first --lsb-first" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _rawfax rawfax
