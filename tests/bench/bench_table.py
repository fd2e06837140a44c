#!/usr/bin/env python3
"""The table of script/bench, from the figures of one run.

    bench_table.py NORMALIZER_JSON WINE_TSV EXE ASSET_TABLE MACHINE

NORMALIZER_JSON is Google Benchmark's JSON output of bench_normalizer with
repetitions (the "min" statistic: the fastest repetition is the least
disturbed on a noisy machine); WINE_TSV what bench_driver printed; EXE the
shipped program; ASSET_TABLE the build's configured assets.tsv (the stored
length of every scrambled array); MACHINE one line saying where it ran.

Prints one Markdown table and the targets' verdicts. Exit code 0 when every
target holds, 3 when one is missed, 1 when a figure is missing.
"""
import json
import statistics
import struct
import sys

# The maintainers' targets for the normalizer, judged at the largest report
# that is still displayed whole: at 100 KB the display is cut at the buffer's
# end and the lines after the cut are only summary-scanned, which flatters
# every variant.
MAX_COPY_RATIO = 6.0
MIN_BASELINE_SPEEDUP = 40.0
MAX_GROWTH_FROM_10KB = 1.2

# The reads of leftovers of a printer with nothing left over: two 10 ms
# polls, then the cancel and its wait.
MAX_LEFTOVER_MS = 25.0

BENCHMARKS = ["BM_normalizeReport", "BM_strcatBaseline", "BM_rawLineCopy"]


def fail(text):
    print("bench: " + text, file=sys.stderr)
    sys.exit(1)


def normalizer_figures(path):
    """{(benchmark, size): (ns per raw byte, raw bytes, shown bytes, displayed whole)} from the
    fastest repetition, and the sizes, smallest first."""
    with open(path) as file:
        runs = json.load(file)["benchmarks"]
    figures = {"repetitions": 0}
    sizes = set()
    for run in runs:
        if run.get("aggregate_name") != "min":
            continue
        name, size = run["run_name"].split("/")
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
        raw = run["raw_bytes"]
        figures[(name, int(size))] = (run["real_time"] * scale / raw, int(raw), int(run["shown_bytes"]),
                                      run["whole"] == 1)
        figures["repetitions"] = run["repetitions"]
        sizes.add(int(size))
    sizes = sorted(sizes)
    for name in BENCHMARKS:
        for size in sizes:
            if (name, size) not in figures:
                fail(f"no fastest repetition of {name}/{size} in {path}")
    whole = [size for size in sizes if figures[("BM_normalizeReport", size)][3]]
    if len(sizes) != 4 or 10240 not in whole or sizes[-1] in whole:
        fail(f"{path}: expected 1 KB, 10 KB, the largest whole report and a cut 100 KB one")
    return figures, sizes, whole[-1]


def wine_figures(path):
    reads, starts = {}, {"program": [], "minimal": []}
    with open(path) as file:
        for line in file:
            fields = line.rstrip("\r\n").split("\t")
            if fields[0] == "read":
                sample, chunking = fields[1], fields[2]
                values = [float(v) for v in fields[4:]]
                reads.setdefault((sample, chunking), []).append(values)
            elif fields[0] == "start":
                starts[fields[1]].append(float(fields[3]))
    if not reads or any(len(v) == 0 for v in starts.values()):
        fail(f"{path} lacks reads or start-ups: did the Wine part fail?")
    return reads, starts


def resource_bytes(path):
    """{resource type id: bytes of its data} from the exe's resource directory."""
    with open(path, "rb") as file:
        image = file.read()
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x10B:
        fail(f"{path} is not a 32-bit PE file")
    resource_rva = struct.unpack_from("<I", image, optional + 96 + 2 * 8)[0]
    table = optional + optional_size
    spans = []
    for index in range(sections):
        size, rva, _, raw = struct.unpack_from("<IIII", image, table + 40 * index + 8)
        spans.append((rva, size, raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        fail(f"{path}: address {rva:#x} lies in no section")

    root = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, root + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", image, root + directory + 16 + 8 * index)
            yield name, target

    def leaves(target):
        if target & 0x80000000:
            for _, inner in entries(target & 0x7FFFFFFF):
                yield from leaves(inner)
        else:
            yield struct.unpack_from("<I", image, root + target + 4)[0]

    return {kind: sum(leaves(target)) for kind, target in entries(0)}


def array_bytes(path):
    total = 0
    with open(path) as file:
        for line in file:
            if line.startswith("#") or not line.strip():
                continue
            total += int(line.split("\t")[3])
    return total


def median_range(values, digits=0):
    return f"{statistics.median(values):,.{digits}f} ({min(values):,.{digits}f}–{max(values):,.{digits}f})"


def main():
    if len(sys.argv) != 6:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        sys.exit(2)
    normalizer_path, wine_path, exe_path, asset_table, machine = sys.argv[1:]
    norm, sizes, judged = normalizer_figures(normalizer_path)
    reads, starts = wine_figures(wine_path)

    rows = []
    verdicts = []
    repetitions = norm["repetitions"]

    def group(title, row_list):
        # The benchmark's name on its first row only.
        for index, row in enumerate(row_list):
            rows.append(((title if index == 0 else ""),) + row)

    def target(text, value, holds):
        verdicts.append(holds)
        return (f"target: {text}", value, "", "holds" if holds else "MISSED")

    normalizer_rows = []
    for size in sizes:
        ours, raw, shown, whole = norm[("BM_normalizeReport", size)]
        baseline = norm[("BM_strcatBaseline", size)][0]
        copy = norm[("BM_rawLineCopy", size)][0]
        label = {1024: "1 KB", 10240: "10 KB", judged: "largest displayed whole"}.get(size, "100 KB")
        shown_text = f"{shown:,} shown" if whole else f"{shown:,} shown, cut at the buffer's end"
        normalizer_rows.append((f"{label} ({raw:,} raw bytes, {shown_text})", f"{ours:.2f}",
                                f"strcat baseline {baseline:.2f}; raw line copy (memchr+memcpy) {copy:.2f}",
                                f"{ours / copy:.1f}x the raw copy; the baseline {baseline / ours:.1f}x slower"))
    ours = norm[("BM_normalizeReport", judged)][0]
    copy_ratio = ours / norm[("BM_rawLineCopy", judged)][0]
    speedup = norm[("BM_strcatBaseline", judged)][0] / ours
    growth = ours / norm[("BM_normalizeReport", 10240)][0]
    where = "at the largest whole report"
    normalizer_rows += [
        target(f"{where} at most {MAX_COPY_RATIO:g}x the raw line copy", f"{copy_ratio:.2f}x",
               copy_ratio <= MAX_COPY_RATIO),
        target(f"{where} at least {MIN_BASELINE_SPEEDUP:g}x faster than the baseline", f"{speedup:.2f}x",
               speedup >= MIN_BASELINE_SPEEDUP),
        target(f"per byte {where} within {MAX_GROWTH_FROM_10KB:g}x of 10 KB", f"{growth:.2f}x",
               growth <= MAX_GROWTH_FROM_10KB),
    ]
    group(f"normalizer, ns per byte, fastest of {repetitions} repetitions", normalizer_rows)

    click_rows = []
    for (sample, chunking), runs in reads.items():
        column = lambda i: [run[i] for run in runs]
        # click_to_done, click_handled, inside, worker sleeps/ms, reply sleeps/ms, fill, shown bytes
        total = statistics.median(column(0))
        handled = statistics.median(column(1))
        worker_sleeps, worker_ms = statistics.median(column(3)), statistics.median(column(4))
        reply_sleeps, reply_ms = statistics.median(column(5)), statistics.median(column(6))
        fill = statistics.median(column(7))
        rest = total - worker_ms - reply_ms - fill
        share = lambda ms: f"{100 * ms / total:.0f}%"
        click_rows.append((
            f"{sample}, {chunking}",
            median_range(column(0)),
            f"worker's 10 ms polls: {worker_sleeps:g} sleeps, {worker_ms:.0f} ms ({handled:.0f} ms of them while "
            f"the dialog handled the click); reply's 10 ms polls: {reply_sleeps:g} sleeps, {reply_ms:.0f} ms; "
            f"filling the report box: {fill:.0f} ms ({int(runs[0][8]):,} bytes)",
            f"polls {share(worker_ms + reply_ms)}, report box {share(fill)}, the rest {share(rest)} ({rest:.0f} ms)",
        ))

    counts = sorted({len(runs) for runs in reads.values()})
    group(f"click to done under Wine, ms, median (min–max) of {'/'.join(map(str, counts))}", click_rows)

    # What a printer with nothing left over adds to every read: from the
    # cycle's first read (of leftovers) to its start command, over all reads.
    every = [run for runs in reads.values() for run in runs]
    leftover = [run[11] for run in every if len(run) > 11 and run[11] >= 0]
    if len(leftover) < len(every):
        group("reading leftovers before the start command under Wine, ms", [(
            "all reads", "not measured", f"{len(every) - len(leftover)} of {len(every)} reads wrote before they read",
            "")])
    else:
        quickest = min(statistics.median(run[0] for run in runs) for runs in reads.values())
        polls = statistics.median(run[9] for run in every)
        polls_ms = statistics.median(run[10] for run in every)
        group(f"reading leftovers before the start command under Wine, ms, median (min–max) of {len(leftover)}", [
            ("every read above, nothing left over", median_range(leftover, 1),
             f"its 10 ms polls: {polls:g} sleeps, {polls_ms:.1f} ms; the reads, the cancel and its wait the rest",
             f"{100 * statistics.median(leftover) / quickest:.0f}% of the quickest case's click to done "
             f"({quickest:.0f} ms)"),
            target(f"at most {MAX_LEFTOVER_MS:g} ms (median)", f"{statistics.median(leftover):.1f} ms",
                   statistics.median(leftover) <= MAX_LEFTOVER_MS),
        ])

    program, minimal = starts["program"], starts["minimal"]
    own = statistics.median(program) - statistics.median(minimal)
    group(f"start-up to dialog visible under Wine, ms, median (min–max) of {len(program)}", [(
        "TarvikPrinterInfo.exe",
        median_range(program),
        f"minimal dialog exe: {median_range(minimal)}",
        f"{statistics.median(program) / statistics.median(minimal):.2f}x; the program's own: {own:.0f} ms",
    )])

    with open(exe_path, "rb") as file:
        exe_size = len(file.read())
    resources = resource_bytes(exe_path)
    arrays = array_bytes(asset_table)
    icon = resources.get(3, 0) + resources.get(14, 0)
    bitmap = resources.get(2, 0)
    assets = arrays + icon + bitmap
    group("exe size, bytes", [(
        "TarvikPrinterInfo.exe",
        f"{exe_size:,}",
        f"assets {assets:,}: scrambled arrays {arrays:,}, icon resources {icon:,}, bitmap resource {bitmap:,}",
        f"assets {100 * assets / exe_size:.1f}%; the rest (code, runtime, dialog, version, manifest, headers) "
        f"{exe_size - assets:,} bytes",
    )])

    print(machine)
    print()
    print("| Benchmark | Case | Figure | Beside it | Ratios |")
    print("|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    held = sum(verdicts)
    print()
    print(f"targets: {held} of {len(verdicts)} hold")
    sys.exit(0 if held == len(verdicts) else 3)


if __name__ == "__main__":
    main()
