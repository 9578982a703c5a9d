#!/bin/sh
# Renders the manual page as a user's man does, under the C locale, C.UTF-8
# and a Japanese UTF-8 locale, and fails on any warning of the formatter; the
# English descriptions must read everywhere, the Japanese texts under UTF-8,
# and the C locale's page must be plain ASCII.
#   man_page_test.sh PAGE LOCPATH   (LOCPATH holds ja_JP.UTF-8; PAGE is
#   tavro.1 or tavro-charset.1, whose message texts are checked)
set -u
page=$1
locales=$2
for tool in man groff; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "man_page_test: $tool is missing (Debian: man-db and groff-base)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "man_page_test: $1" >&2
    failed=1
}

case $(basename "$page") in
    tavro.1)
        english="conversion source: name|writing: name|error: cannot open name|error: the file format is wrong|error: cannot read name|error: cannot write name"
        japanese="変換元： name|出力中： name|エラー： name を開けません。|エラー： ファイルの形式が違います。|エラー： name を読み込めません。|エラー： name に書き込めません。" ;;
    tavro-charset.1)
        english="usage: tavro-charset [charset] < mailbox > output file|error: charset cannot be used as a charset name|error: standard input is not a mailbox (its first line is not a From line)|error: cannot read standard input|error: cannot write standard output|error: cannot write the temporary file|error: standard output is the file standard input reads"
        japanese="使い方： tavro-charset [文字コード名] < メールボックス > 出力ファイル|エラー： charset は文字コード名に使えません。|エラー： 標準入力がメールボックスではありません（1 行目が From 行ではありません）。|エラー： 標準入力を読み込めません。|エラー： 標準出力に書き込めません。|エラー： 一時ファイルに書き込めません。|エラー： 標準出力が標準入力と同じファイルです。" ;;
    *) echo "man_page_test: no texts known for $page" >&2; exit 1 ;;
esac

# Each text of the list $2 ("|" between them) must be in the file $1, whose
# runs of blanks (from justified lines) count as one.
expect_texts() {
    tr -s ' ' <"$1" >"$1.squeezed"
    old_ifs=$IFS
    IFS='|'
    for text in $2; do
        grep -qF -- "$text" "$1.squeezed" || fail "$locale: \"$text\" is not shown"
    done
    IFS=$old_ifs
}

for locale in C C.UTF-8 ja_JP.UTF-8; do
    # A fresh copy each time, so that no page man-db formatted before is
    # shown instead of this one; lines wide enough that no text is broken.
    mkdir "$work/$locale"
    cp "$page" "$work/$locale/"
    locpath=""
    [ "$locale" = ja_JP.UTF-8 ] && locpath=$locales
    env -i PATH="$PATH" HOME="$work" LC_ALL="$locale" LANG="$locale" ${locpath:+LOCPATH="$locpath"} \
        MANPAGER=cat MANWIDTH=200 MANROFFOPT=-ww \
        man -l "$work/$locale/$(basename "$page")" >"$work/$locale/out" 2>"$work/$locale/err"
    status=$?
    [ "$status" -eq 0 ] || fail "$locale: man exited with $status"
    if [ -s "$work/$locale/err" ]; then
        fail "$locale: warnings:"
        cat "$work/$locale/err" >&2
    fi
    expect_texts "$work/$locale/out" "$english"
    # The separator line as the program writes it, blanks and all.
    if [ "$(basename "$page")" = tavro.1 ] &&
        ! grep -qF 'From tavro Sat May  3 01:00:00 1997' "$work/$locale/out"; then
        fail "$locale: the separator line is not shown as written"
    fi
    case $locale in
        C) if LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/$locale/out"; then
               fail "C: bytes that are not ASCII"
           fi ;;
        *) expect_texts "$work/$locale/out" "$japanese" ;;
    esac
done
exit $failed
