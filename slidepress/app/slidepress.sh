#!/bin/sh
# Starts the installed Slidepress in its own folder, where it finds its help pages.
here=$(dirname "$(readlink -f "$0")")
cd "$here/../lib/slidepress" || exit 1
exec ./slidepress "$@"
