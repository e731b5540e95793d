#!/bin/sh
# Gathers the program's texts into the template po/ormel-desktop.pot and merges it into every
# po/<language>.po of po/LINGUAS, so translators see what is new, changed or gone.
#
#   po/update-po.sh BUILD_DIR          update po/ (the update-po build target runs this)
#   po/update-po.sh --check BUILD_DIR  change nothing; fail unless every language of
#                                      po/LINGUAS translates every text of the sources
#
# The texts come from the C++ sources of po/POTFILES (tr, tr_plural, _ and g_dngettext), the
# launcher page (offline/index.html) and the desktop entry and metainfo as BUILD_DIR
# configured them. Exit status: 0 done, 1 a text untranslated (--check), 2 usage.
set -eu

check=no
if [ "${1:-}" = "--check" ]; then
    check=yes
    shift
fi
[ $# -eq 1 ] || { echo "usage: $0 [--check] BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
po=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$po")
domain=ormel-desktop
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The English desktop files, as the build configured them (packaging/CMakeLists.txt).
entry=$(find "$build/packaging/english" -name '*.desktop' | head -n 1)
metainfo=$(find "$build/packaging/english" -name '*.metainfo.xml' | head -n 1)
[ -n "$entry" ] && [ -n "$metainfo" ] || { echo "$0: $build has no configured desktop files" >&2; exit 2; }

grep -v '^#' "$po/POTFILES" | grep . >"$work/files"
xgettext --from-code=UTF-8 --language=C++ --add-comments=TRANSLATORS: \
    --keyword=tr --keyword=tr_plural:1,2 --keyword=_ --keyword=N_ --keyword=g_dngettext:2,3 \
    --package-name="$domain" --directory="$src" --files-from="$work/files" --output="$work/code.pot"
"${PYTHON3:-python3}" -B "$src/tools/page_texts.py" extract "$src/offline/index.html" "$work/page.pot" \
    offline/index.html
# The desktop files' texts, located by their templates' names in the source tree. An action's
# name is a Name key too, so the entry's Name (the product's name) is a text here as well.
cp "$entry" "$work/$(basename "$entry")"
cp "$metainfo" "$work/$(basename "$metainfo")"
(cd "$work" && xgettext --language=Desktop --keyword= --keyword=Name --keyword=GenericName \
    --keyword=Comment --keyword=Keywords --output=desktop.pot "$(basename "$entry")")
(cd "$work" && xgettext --output=metainfo.pot "$(basename "$metainfo")")
# Without its creation date, so that an unchanged set of texts changes no file of po/.
msgcat --use-first "$work/code.pot" "$work/page.pot" "$work/desktop.pot" "$work/metainfo.pot" |
    sed '/^"POT-Creation-Date:/d' >"$work/$domain.pot"

status=0
for lang in $(grep -v '^#' "$po/LINGUAS"); do
    if [ "$check" = yes ]; then
        msgmerge --quiet --no-fuzzy-matching "$po/$lang.po" "$work/$domain.pot" --output="$work/$lang.po"
        missing=$(msgattrib --untranslated "$work/$lang.po"; msgattrib --only-fuzzy "$work/$lang.po")
        if [ -n "$missing" ]; then
            echo "po/$lang.po lacks these translations (run the update-po target, then translate):" >&2
            msgattrib --untranslated "$work/$lang.po" | grep '^msgid' | grep -v '^msgid ""$' >&2 || true
            msgattrib --only-fuzzy "$work/$lang.po" | grep '^msgid' | grep -v '^msgid ""$' >&2 || true
            status=1
        fi
        msgfmt --check --output-file=/dev/null "$work/$lang.po" || status=1
    else
        msgmerge --quiet --update --backup=none --no-fuzzy-matching "$po/$lang.po" "$work/$domain.pot"
    fi
done
[ "$check" = yes ] || cp "$work/$domain.pot" "$po/$domain.pot"
exit $status
