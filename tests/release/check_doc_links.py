#!/usr/bin/env python3
"""Every relative link in the documents names a file that exists, and a
link to a section (#anchor) a heading that file has.

    check_doc_links.py ROOT

The documents: README.md, docs/*.md and the tools' READMEs. Links in code
(fenced or indented blocks, `spans`) are not links. Anchors are GitHub's: a
heading lower-cased, its punctuation but "-" and "_" dropped, blanks as "-".
Exit code 1 with a line per broken link.
"""
import glob
import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def prose(text):
    """The text outside code blocks and code spans, line by line."""
    lines, fenced = [], False
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            lines.append("")
            continue
        if fenced or line.startswith("    ") or line.startswith("\t"):
            lines.append("")
            continue
        lines.append(re.sub(r"`[^`]*`", "", line))
    return lines


def anchors(path):
    found = set()
    for line in prose(open(path, encoding="utf-8").read()):
        heading = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if heading:
            slug = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
            found.add(slug)
    return found


def main():
    root = sys.argv[1]
    documents = [os.path.join(root, "README.md")]
    documents += sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    documents += sorted(glob.glob(os.path.join(root, "tools", "*", "README.md")))
    broken = []
    for document in documents:
        text = open(document, encoding="utf-8").read()
        # Code spans may hold a "](": take them out before finding links.
        for number, line in enumerate(prose(text), 1):
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target):
                    continue  # http:, https:, mailto:
                path, _, anchor = target.partition("#")
                where = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
                name = f"{os.path.relpath(document, root)}:{number}: {target}"
                if not os.path.exists(where):
                    broken.append(f"{name}: no such file")
                elif anchor and (not where.endswith(".md") or anchor not in anchors(where)):
                    broken.append(f"{name}: no such section")
    for line in broken:
        print(line)
    print(f"{len(documents)} documents, {len(broken)} broken links")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
