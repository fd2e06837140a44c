#!/usr/bin/env python3
"""The table script/coverage prints, from gcovr's merged reports.

    coverage_table.py SUMMARY DETAILS ROOT
    coverage_table.py align NATIVE WINDOWS OUT

align: gcovr merges two reports branch by branch in their order on a line,
which is right only where both builds made the same branches of it. A file
whose lines hold a different number of branches in the native report than
in the Windows one (a tool compiled with exceptions, whose edges the two
targets lay out differently) is left out of the native report written to
OUT, and so counted from the Windows run alone; its name is printed.

SUMMARY is gcovr's --json-summary and DETAILS its --json of the same merged
runs; ROOT is the source tree. One row per file of src/ and tools/ with its
lines and branches (covered/total, %), grouped, each group closed by its
total: the portable part of src/, the Win32 layer (src/**/*_win.cpp), all of
src/, printer-capture, the simulator, all of tools/. Then every branch of
src/ that no run took, with its source line; one whose line, or the comment
right above it, says "Defensive:" is a check kept on purpose, any other is
unexplained. Exit code 3 when an unexplained one is left, 0 otherwise.
"""
import json
import re
import sys


def percent(covered, total):
    return f"{100.0 * covered / total:5.1f}%" if total else "     -"


def row(name, c):
    lines = f"{c[0]}/{c[1]}"
    branches = f"{c[2]}/{c[3]}"
    return f"  {name:<46} {lines:>9} {percent(c[0], c[1])}   {branches:>9} {percent(c[2], c[3])}"


def add(total, c):
    for i in range(4):
        total[i] += c[i]


def branch_layout(entry):
    return {line["line_number"]: len(line["branches"]) for line in entry["lines"]}


def align(native_path, windows_path, out_path):
    with open(native_path) as f:
        native = json.load(f)
    with open(windows_path) as f:
        windows = {entry["file"]: branch_layout(entry) for entry in json.load(f)["files"]}
    kept = []
    for entry in native["files"]:
        other = windows.get(entry["file"])
        if other is not None:
            mine = branch_layout(entry)
            if any(other.get(number, count) != count for number, count in mine.items()):
                print(entry["file"])
                continue
        kept.append(entry)
    native["files"] = kept
    with open(out_path, "w") as f:
        json.dump(native, f)
    return 0


def main():
    if sys.argv[1] == "align":
        return align(*sys.argv[2:5])
    summary_path, details_path, root = sys.argv[1:4]
    with open(summary_path) as f:
        summary = json.load(f)
    with open(details_path) as f:
        details = json.load(f)

    counts = {}
    for entry in summary["files"]:
        counts[entry["filename"]] = (entry["line_covered"], entry["line_total"],
                                     entry["branch_covered"], entry["branch_total"])

    def files(predicate):
        return sorted(name for name in counts if predicate(name))

    win32 = re.compile(r"^src/.*_win\.cpp$")
    groups = [
        ("src/ portable (every file not *_win.cpp)", files(lambda n: n.startswith("src/") and not win32.match(n))),
        ("Win32 layer (src/**/*_win.cpp)", files(lambda n: bool(win32.match(n)))),
        ("printer-capture (tools/printer-capture/)", files(lambda n: n.startswith("tools/printer-capture/"))),
        ("simulator (tools/printer-sim/)", files(lambda n: n.startswith("tools/printer-sim/"))),
        ("tools/ other", files(lambda n: n.startswith("tools/") and not n.startswith(("tools/printer-capture/", "tools/printer-sim/")))),
    ]
    print(f"  {'':<46} {'lines':>16}   {'branches':>16}")
    totals = {}
    src_total, tools_total = [0, 0, 0, 0], [0, 0, 0, 0]
    for title, names in groups:
        if not names:
            continue
        total = [0, 0, 0, 0]
        for name in names:
            print(row(name, counts[name]))
            add(total, counts[name])
        print(row("= " + title, total))
        print()
        add(src_total if names[0].startswith("src/") else tools_total, total)
        totals[title] = total
    print(row("= src/ in all", src_total))
    print(row("= tools/ in all", tools_total))

    # Branches of src/ that no run took.
    source_cache = {}

    def source_lines(name):
        if name not in source_cache:
            with open(f"{root}/{name}", encoding="utf-8", errors="replace") as f:
                source_cache[name] = f.read().split("\n")
        return source_cache[name]

    def defensive(name, number):
        # The line, the lines of its statement above it and the comment
        # right above that.
        text = source_lines(name)
        at = number - 1
        while at >= 0:
            line = text[at].strip()
            if "Defensive:" in line:
                return True
            ends_statement = line == "" or line.endswith((";", "{", "}"))
            if at < number - 1 and not line.startswith("//") and ends_statement:
                return False
            at -= 1
        return False

    missed = []
    for entry in sorted(details["files"], key=lambda e: e["file"]):
        name = entry["file"]
        if not name.startswith("src/"):
            continue
        for line in entry["lines"]:
            branches = [b for b in line["branches"] if not b.get("throw")]
            untaken = sum(1 for b in branches if b["count"] == 0)
            if line.get("gcovr/excluded") or untaken == 0:
                continue
            missed.append((name, line["line_number"], untaken, len(branches)))

    unexplained = 0
    print()
    if not missed:
        print("src/: every branch taken")
    else:
        print("src/: branches no run took (untaken of the line's)")
        for name, number, untaken, count in missed:
            kept = defensive(name, number)
            if not kept:
                unexplained += 1
            text = source_lines(name)[number - 1].strip()
            print(f"  {name}:{number}: {untaken} of {count}, {'defensive' if kept else 'UNEXPLAINED'}: {text[:70]}")
    return 3 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
