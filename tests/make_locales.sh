#!/bin/sh
# Writes the locales the end-to-end tests run under into the directory $1:
# Shift_JIS, EUC-JP, ISO-8859-1 and a Japanese UTF-8 one. localedef warns that Shift_JIS is not
# ASCII-compatible and exits 1 even though it wrote the locale, so success is
# judged by the files it leaves.
set -u
dir=$1
mkdir -p "$dir"
localedef -c --no-warnings=ascii -i ja_JP -f SHIFT_JIS "$dir/ja_JP.SJIS" 2>/dev/null
localedef -c -i ja_JP -f EUC-JP "$dir/ja_JP.EUC-JP" 2>/dev/null
localedef -c -i en_US -f ISO-8859-1 "$dir/en_US.ISO-8859-1" 2>/dev/null
localedef -c -i ja_JP -f UTF-8 "$dir/ja_JP.UTF-8" 2>/dev/null
for locale in ja_JP.SJIS ja_JP.EUC-JP en_US.ISO-8859-1 ja_JP.UTF-8; do
  if [ ! -e "$dir/$locale/LC_CTYPE" ]; then
    echo "make_locales: could not write $locale (is the locales package installed?)" >&2
    exit 1
  fi
done
