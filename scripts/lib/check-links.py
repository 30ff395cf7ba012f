#!/usr/bin/env python3
"""Every relative link of the README pages, CONTRIBUTING.md, CHANGELOG.md and docs/*.md names a file
of the repository, and a link with #part names a heading of that page as the repository's site makes
its anchors. Prints each broken link; exits 1 when there is one.
Usage: check-links.py [REPO]"""
import pathlib
import re
import sys

repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
pages = [repo / name for name in ("README.md", "README.ja.md", "CONTRIBUTING.md", "CHANGELOG.md")]
pages += sorted((repo / "docs").glob("*.md"))
link = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
fence = re.compile(r"^\s*```")


def anchor(heading):
    # Lower case, spaces to hyphens, punctuation dropped; letters of any script stay.
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(page):
    found = set()
    inside = False
    for line in page.read_text(encoding="utf-8").splitlines():
        if fence.match(line):
            inside = not inside
        elif not inside and line.startswith("#"):
            found.add(anchor(line.lstrip("#")))
    return found


broken = 0
for page in pages:
    inside = False
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        if fence.match(line):
            inside = not inside
            continue
        if inside:
            continue
        for target in link.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue  # a web address: not this repository's to check
            path, _, part = target.partition("#")
            resolved = (page.parent / path).resolve() if path else page
            if not resolved.exists():
                print(f"{page.relative_to(repo)}:{number}: {target}: no such file")
                broken += 1
            elif part and resolved.suffix == ".md" and part not in anchors(resolved):
                print(f"{page.relative_to(repo)}:{number}: {target}: no such heading")
                broken += 1
sys.exit(1 if broken else 0)
