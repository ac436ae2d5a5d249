#!/bin/sh
# Files the Windows tests may not write, made on the host:
#   locked_files.sh make|remove FOLDER
# makes FOLDER/记录.txt (holding "A" CR LF) and the folder FOLDER/folder immutable. Wine run as root
# writes a file whatever its read-only attribute says; an immutable file or folder it cannot write,
# and it reports access denied (5), as Windows does for a read-only file.
set -eu
folder=${2:?locked_files.sh make|remove FOLDER}
remove()
{
    [ -e "$folder" ] || return 0
    chattr -R -i "$folder"
    rm -rf -- "$folder"
}
case $1 in
make)
    remove
    mkdir -p "$folder/folder"
    printf 'A\r\n' >"$folder/记录.txt"
    chattr +i "$folder/记录.txt" "$folder/folder"
    ;;
remove) remove ;;
*)
    echo "usage: $0 make|remove FOLDER" >&2
    exit 2
    ;;
esac
