#!/usr/bin/env bash
# Writes the notices page: every Debian package whose libraries the given programs load (and the
# listed header-only packages compiled into them), each with its copyright file.
#   notices.sh <out.html> --programs <program>... --packages <package>...
set -euo pipefail
out=$1
shift
programs=()
packages=()
mode=
for argument in "$@"; do
    case $argument in
        --programs | --packages) mode=$argument ;;
        *) if [ "$mode" = --programs ]; then programs+=("$argument"); else packages+=("$argument"); fi ;;
    esac
done

# Every library the programs load, by its real path; dpkg knows some by their merged-/usr spelling.
libraries=$(for program in "${programs[@]}"; do
    ldd "$program" | awk '/=> \// { print $3 } /^\t\/.*\(0x/ { print $1 }'
done | xargs -r readlink -f | sort -u)
owners=$(for library in $libraries; do echo "$library"; echo "${library#/usr}"; done |
    xargs -r dpkg-query -S 2>/dev/null | grep -v '^diversion' || true)
for library in $libraries; do
    # A here-string, not a pipe: awk leaves at the first match, which would make a pipe's writer
    # fail with SIGPIPE under pipefail.
    package=$(awk -v a="$library" -v b="${library#/usr}" \
        '{ path = $NF } path == a || path == b { split($1, name, ":"); print name[1]; exit }' <<<"$owners")
    [ -n "$package" ] || { echo "tavrel notices: no package owns $library" >&2; exit 1; }
    packages+=("$package")
done

escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }

mkdir -p "$(dirname "$out")"
{
    echo '<!DOCTYPE html>'
    echo '<html lang="en"><head><meta charset="utf-8"><title>Tavrel: third-party notices</title></head><body>'
    echo '<h1>Third-party notices</h1>'
    echo '<p>Tavrel uses the following components. Each is listed with its copyright and licence text.</p>'
    for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
        copyright=/usr/share/doc/$package/copyright
        version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
        echo "<h2 id=\"$package\">$package $version</h2>"
        if [ -r "$copyright" ]; then
            echo '<pre>'
            escape <"$copyright"
            echo '</pre>'
        else
            echo "tavrel notices: $package has no copyright file" >&2
            exit 1
        fi
    done
    echo '</body></html>'
} >"$out.tmp"
mv "$out.tmp" "$out"
