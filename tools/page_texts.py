#!/usr/bin/env python3
"""The launcher page's own texts and the page in another language.

    page_texts.py extract PAGE OUT.pot REFERENCE
        writes the texts of PAGE's headings and paragraphs as a gettext template, each
        located at REFERENCE (the page's path in the source tree) and its line
    page_texts.py translate PAGE CATALOGUE.mo LANG OUT
        writes PAGE with those texts as the catalogue has them and its lang attribute LANG

A text the catalogue lacks stays in English, as the program's own texts do. Only the texts
change: the page's markup, style and script are the English page's, byte for byte.
"""

from __future__ import annotations

import gettext
import html
import re
import sys
from pathlib import Path

# The texts a user reads: whole headings and paragraphs without markup inside.
TEXT = re.compile(r"<(h1|p)>([^<]+)</\1>")
LANG = re.compile(r'<html lang="en">')


def po_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def extract(page: Path, out: Path, reference: str) -> None:
    source = page.read_text(encoding="utf-8")
    entries = []
    for m in TEXT.finditer(source):
        line = source.count("\n", 0, m.start()) + 1
        entries.append(f"#. TRANSLATORS: the page the window shows while the service cannot be reached.\n"
                       f"#: {reference}:{line}\nmsgid {po_string(html.unescape(m.group(2)))}\nmsgstr \"\"\n")
    header = ('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n'
              '"Content-Transfer-Encoding: 8bit\\n"\n')
    out.write_text(header + "\n" + "\n".join(entries), encoding="utf-8")


def translate(page: Path, catalogue: Path, lang: str, out: Path) -> None:
    if not re.fullmatch(r"[a-z]{2,3}(_[A-Z]{2})?", lang):
        raise SystemExit(f"page_texts.py: {lang!r} is not a language name")
    with catalogue.open("rb") as f:
        texts = gettext.GNUTranslations(f)
    source = page.read_text(encoding="utf-8")
    if not LANG.search(source):
        raise SystemExit(f"page_texts.py: {page} has no <html lang=\"en\">")

    def one(m: re.Match) -> str:
        english = html.unescape(m.group(2))
        return f"<{m.group(1)}>{html.escape(texts.gettext(english), quote=False)}</{m.group(1)}>"

    translated = LANG.sub(f'<html lang="{lang.replace("_", "-")}">', TEXT.sub(one, source), count=1)
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(translated, encoding="utf-8")


def main(argv: list) -> None:
    if len(argv) == 5 and argv[1] == "extract":
        extract(Path(argv[2]), Path(argv[3]), argv[4])
    elif len(argv) == 6 and argv[1] == "translate":
        translate(Path(argv[2]), Path(argv[3]), argv[4], Path(argv[5]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
