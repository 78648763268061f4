#!/usr/bin/env bash
# scripts/install-deps for a user who is not root and has no sudo: the
# hint "run as root or install sudo" and status 1, before anything is
# tried.  The user, the package query and the commands found are made up
# on a PATH of their own.
#   install_deps_check.sh <scripts/install-deps>
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in bash env grep sort; do ln -s "$(command -v "$tool")" "$work/$tool"; done
printf '#!%s\necho 1000\n' "$(command -v bash)" > "$work/id"
printf '#!%s\nexit 1\n' "$(command -v bash)" > "$work/dpkg-query"
printf '#!%s\necho apt-get was run >&2; exit 99\n' "$(command -v bash)" > "$work/apt-get"
chmod +x "$work/id" "$work/dpkg-query" "$work/apt-get"
status=0
message=$(PATH=$work "$(command -v bash)" "$script" --tool 2>&1) || status=$?
[ "$status" -eq 1 ] || { echo "status $status, not 1: $message" >&2; exit 1; }
case $message in
    *"run as root or install sudo"*) ;;
    *) echo "no hint: $message" >&2; exit 1 ;;
esac
case $message in *apt-get*) echo "apt-get was run: $message" >&2; exit 1 ;; esac
echo "install-deps without root and sudo: the hint and status 1"
