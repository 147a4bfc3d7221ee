#!/bin/sh
# Starts the installed Slidepress, which finds its help pages beside itself.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/slidepress/slidepress" "$@"
