#!/usr/bin/python3
"""Soak: all four furnaces sampling at 1 s with small auto-save thresholds,
manual exports in between, responsiveness probes (a tab click must move the
caption), then a manual export of each furnace's remaining rows and the
close request. From disk it proves, per furnace: every automatic file is
complete and, after the first, holds exactly threshold+1 rows; the files and
the final manual export chain without overlap and without a gap of more than
the sampling interval (plus timer jitter); the number of rows matches the
time sampled; each manual export in between is a run of rows that the
following automatic file repeats. Prints rows logged, rows in files and RSS.

usage: test_soak.py <program> <artifacts> [--minutes M]"""

import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

THRESHOLDS = {1: 7, 2: 11, 3: 13, 4: 17}
MAX_GAP_S = 2  # one-second labels of one-second ticks, with the timer's jitter


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("artifacts")
    parser.add_argument("--minutes", type=float, default=1.5, help="time with all thresholds set")
    args = parser.parse_args()
    session = z.XSession()
    workdir = tempfile.mkdtemp(prefix="zel-soak-")
    console = z.Console(os.path.realpath(args.program), workdir, args.artifacts, tag="soak")
    try:
        soak(console, workdir, args.minutes * 60)
    finally:
        console.shot("last")
        console.kill()
        session.stop()


def probe(c, furnace, probes):
    """The console answers: a tab click moves the caption within 10 s."""
    t0 = time.monotonic()
    c.open_furnace(furnace, timeout=10)
    probes.append(time.monotonic() - t0)


def manual_export(c, furnace, path):
    c.open_furnace(furnace)
    c.open_inner("data")
    time.sleep(0.3)
    c.click(*c.bottom_point("save"))
    c.save_dialog(path)
    return z.wait_until(lambda: os.path.exists(path) and z.read_xls(path).complete and z.read_xls(path),
                        30, 0.2, path)


def soak(c, workdir, seconds):
    autosave = os.path.join(workdir, "AutoSave")
    manual_dir = os.path.join(workdir, "manual")
    os.makedirs(manual_dir)
    probes = []
    time.sleep(2)
    rss_start = c.rss_kib()

    # Thresholds first, then the boxes (2..4 start unchecked), so that no
    # half-typed threshold meets a checked box.
    for furnace, threshold in THRESHOLDS.items():
        probe(c, furnace, probes)
        c.open_inner("data")
        time.sleep(0.3)
        c.set_threshold(str(threshold))
        if furnace != 1:
            c.click(*c.bottom_point("autosave"))
        c.shot("set_f%d" % furnace)
    set_at = time.time()

    manual = {}  # furnace -> [sheets exported in between]
    deadline = time.monotonic() + seconds
    round_no = 0
    while time.monotonic() < deadline:
        round_no += 1
        furnace = (round_no - 1) % 4 + 1
        time.sleep(min(10, max(0, deadline - time.monotonic())))
        probe(c, furnace, probes)
        if round_no % 3 == 0:
            path = os.path.join(manual_dir, "mid_F%d_%d.xls" % (furnace, round_no))
            manual.setdefault(furnace, []).append(manual_export(c, furnace, path))
        z.check(c.alive(), "the console ended during the soak")
        z.check(not c.message_boxes(), "a message box opened during the soak")
    c.shot("soak_end")
    rss_end = c.rss_kib()

    # Every furnace stopped ("stop"), the rows still in each view go out by
    # hand, then the window closes.
    for furnace in THRESHOLDS:
        c.open_furnace(furnace)
        c.pick_interval(5)
    time.sleep(2)
    finals = {}
    for furnace in THRESHOLDS:
        finals[furnace] = manual_export(c, furnace, os.path.join(manual_dir, "final_F%d.xls" % furnace))
    stopped_at = time.time()
    code = c.close()
    z.check(code == 0, "exit code %s" % code)

    total_logged = total_in_files = 0
    for furnace, threshold in THRESHOLDS.items():
        logged, in_files = account(furnace, threshold, autosave, manual.get(furnace, []), finals[furnace],
                                   c.started, stopped_at, set_at)
        total_logged += logged
        total_in_files += in_files
    z.log("rows logged (time sampled, all furnaces): %d; rows found in files: %d" % (total_logged, total_in_files))
    z.log("RSS start %d KiB, end %d KiB (%+d KiB over %.0f s)" % (rss_start, rss_end, rss_end - rss_start, seconds))
    z.log("caption probes: %d, slowest %.2f s" % (len(probes), max(probes)))
    # Generous: the chart empties its lines every two minutes and the views
    # start afresh after every export, so memory must not keep climbing.
    z.check(rss_end - rss_start < 60 * 1024 + seconds * 20,
            "RSS grew from %d to %d KiB" % (rss_start, rss_end))


def account(furnace, threshold, autosave, mid_sheets, final, started, stopped_at, set_at):
    files = z.autosave_files(autosave, furnace)
    z.check(len(files) >= 2, "furnace %d: only %d automatic files" % (furnace, len(files)))
    sheets = [z.read_xls(p) for p in files]
    for sheet in sheets + [final] + mid_sheets:
        z.check_rows(sheet)
    for sheet in sheets[1:]:
        # Files written before the threshold was typed are the first only.
        if os.path.getmtime(sheet.path) > set_at + 2:
            z.check(len(sheet.rows) == threshold + 1, "furnace %d: %s holds %d rows, threshold %d" % (
                furnace, os.path.basename(sheet.path), len(sheet.rows), threshold))
    # The final manual export follows the last automatic file, unless an
    # export under way re-enabled the timer after "stop"; then it is a run
    # of the automatic files' rows, like the exports in between.
    auto_end = z.label_time(sheets[-1].labels[-1])
    if final.labels and z.label_time(final.labels[0]) > auto_end:
        tail = [final]
    else:
        tail = []
        mid_sheets = mid_sheets + [final]
    chain = [z.label_time(label) for sheet in sheets + tail for label in sheet.labels]
    gaps = [b - a for a, b in zip(chain, chain[1:])]
    z.check(min(gaps) >= 0, "furnace %d: rows out of order (a row in two files?)" % furnace)
    z.check(max(gaps) <= MAX_GAP_S, "furnace %d: %d s without rows: rows lost between files" % (furnace, max(gaps)))
    # Every file boundary: the next file starts after the previous one ends.
    boundaries = [z.label_time(b.labels[0]) - z.label_time(a.labels[-1])
                  for a, b in zip(sheets + tail, (sheets + tail)[1:]) if b.labels]
    z.check(all(gap >= 1 for gap in boundaries), "furnace %d: a row repeated across two files" % furnace)
    z.check(chain[0] - started <= 4, "furnace %d: the first rows after start are missing" % furnace)
    z.check(stopped_at - chain[-1] <= 40, "furnace %d: the last rows are missing" % furnace)
    span = chain[-1] - chain[0] + 1
    rows = len(chain)
    z.check(abs(rows - span) <= max(3, 0.03 * span),
            "furnace %d: %d rows in files over %d s of sampling" % (furnace, rows, span))
    # A manual export in between is a run of consecutive rows of the chain.
    for mid in mid_sheets:
        if not mid.labels:
            continue
        run = [z.label_time(label) for label in mid.labels]
        first = chain.index(run[0]) if run[0] in chain else -1
        z.check(first >= 0 and chain[first:first + len(run)] == run,
                "furnace %d: manual export %s is not a run of the logged rows" % (furnace, mid.path))
    z.log("furnace %d: %d automatic files + final manual export of %d rows: %d rows in files over %d s "
          "sampled, %d manual exports checked as runs of them" % (
              furnace, len(sheets), len(final.rows), rows, span, len(mid_sheets)))
    return span, rows


if __name__ == "__main__":
    z.main_guard(main)
