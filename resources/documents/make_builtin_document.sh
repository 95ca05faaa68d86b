#!/bin/sh
# Writes one book of an installed SWORD module as plain text, one verse a line with its
# reference in front, the module's markup dropped: make_builtin_document.sh MODULE BOOK OUT
set -eu
module=$1 book=$2 out=$3
diatheke -b "$module" -k "$book" |
  sed -e 's/<[^>]*>//g' -e "/^($module)\$/d" -e 's/[[:space:]]*$//' >"$out.tmp"
# An empty result means the module or the book is missing: fail rather than ship nothing.
test -s "$out.tmp"
mv "$out.tmp" "$out"
