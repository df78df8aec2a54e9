#!/usr/bin/env bash
# Installs the Debian packages the build needs, if any are missing.
# Usage: scripts/install-deps.sh [group...]
#   default: every list in scripts/deps/ except the ci-*.txt lists, which belong to the extra CI
#   stages (cross builds, sanitizers, fuzzing) and are installed by those stages themselves.
# Each scripts/deps/<group>.txt lists one package per line; '#' starts a comment.
# Without root it only reports what is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
    for f in "$here"/deps/*.txt; do
        g="$(basename "$f" .txt)"
        case "$g" in ci-*) ;; *) groups+=("$g") ;; esac
    done
fi

missing=()
for g in "${groups[@]}"; do
    list="$here/deps/$g.txt"
    [ -f "$list" ] || { echo "install-deps: no package list '$g'" >&2; exit 2; }
    while read -r pkg; do
        pkg="${pkg%%#*}"; pkg="$(echo "$pkg" | xargs)"
        [ -n "$pkg" ] || continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$list"
done

[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing Debian packages (install them as root): ${missing[*]}" >&2
    exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Builds run side by side (several build folders, several checkouts) may install at once;
# one at a time, each waiting for dpkg's own lock too.
exec 9>/var/lock/pelvar-install-deps.lock
flock 9
apt-get update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
