#!/usr/bin/python3
"""Soak: all four furnaces sampling at 1 s with small auto-save thresholds,
manual exports in between, responsiveness probes (a tab click must move the
caption), then each furnace stopped and its remaining rows exported by hand,
and the close request. From disk and the console's journal it proves, per
furnace: every automatic file is complete and, after the first, holds exactly
threshold+1 rows; the files and the final manual export hold every row the
journal shows was logged, in order, each once; each manual export in between
is a run of rows that the following automatic file repeats. Prints rows
logged, rows in files and RSS.

The soak in CI is short; a long one: --minutes 30.

usage: test_soak.py <program> <artifacts> [--minutes M]"""

import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

# A manual export starts right after the furnace's automatic file, so its
# dialog has threshold+1 seconds before the next automatic export is due.
THRESHOLDS = {1: 5, 2: 6, 3: 7, 4: 8}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("artifacts")
    parser.add_argument("--minutes", type=float, default=0.15, help="time with all thresholds set")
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


def next_automatic_file(c, journal, furnace):
    """Waits for the furnace's next automatic export, as the journal shows it
    (its rows settled); the view then starts afresh."""
    mark = journal.mark()
    z.wait_until(lambda: journal.since(mark, furnace, "S"), 2 * THRESHOLDS[furnace] + 20, 0.05,
                 "furnace %d's next automatic file" % furnace)


def manual_export(c, furnace, path):
    c.open_furnace(furnace)
    c.open_inner("data")
    c.click_control("save")
    c.save_dialog(path)
    return z.wait_until(lambda: z.complete_sheet(path), 30, 0.05, path)


def soak(c, workdir, seconds):
    autosave = os.path.join(workdir, "AutoSave")
    manual_dir = os.path.join(workdir, "manual")
    os.makedirs(manual_dir)
    probes = []
    journal = c.journal()
    journal.wait_rows(1, 1, 0)
    rss_start = c.rss_kib()

    # Thresholds first, then the boxes (2..4 start unchecked), so that no
    # half-typed threshold meets a checked box.
    for furnace, threshold in THRESHOLDS.items():
        probe(c, furnace, probes)
        c.open_inner("data")
        c.set_threshold(str(threshold))
        if furnace != 1:
            c.click_control("autosave")
        c.shot("set_f%d" % furnace)

    manual = {}  # furnace -> [sheets exported in between]
    deadline = time.monotonic() + seconds
    round_no = 0
    # Two rounds at least: every furnace has written two automatic files
    # before it may be stopped, however soon the deadline comes.
    while time.monotonic() < deadline or round_no < 2 * len(THRESHOLDS):
        round_no += 1
        furnace = (round_no - 1) % 4 + 1
        probe(c, furnace, probes)
        next_automatic_file(c, journal, furnace)
        if round_no % 3 == 0:
            path = os.path.join(manual_dir, "mid_F%d_%d.xls" % (furnace, round_no))
            manual.setdefault(furnace, []).append(manual_export(c, furnace, path))
        z.check(c.alive(), "the console ended during the soak")
        z.check(not c.message_boxes(), "a message box opened during the soak")
    c.shot("soak_end")
    rss_end = c.rss_kib()

    # Each furnace stopped ("stop") a row or two after an automatic file, far
    # from the next, so that no export is under way to start it again; the
    # rows still in each view go out by hand, then the window closes.
    running = set(THRESHOLDS)

    def stoppable():
        for furnace in sorted(running):
            last = journal.last(furnace)
            if last is not None and last.kind == "R" and 1 <= last.number <= THRESHOLDS[furnace] - 4:
                return furnace
        return None
    while running:
        furnace = z.wait_until(stoppable, 2 * max(THRESHOLDS.values()) + 20, 0.05,
                               "a furnace just past its automatic file")
        c.open_furnace(furnace)
        c.pick_interval(5)
        running.remove(furnace)
    finals = {}
    for furnace in THRESHOLDS:
        finals[furnace] = manual_export(c, furnace, os.path.join(manual_dir, "final_F%d.xls" % furnace))
    code = c.close()
    z.check(code == 0, "exit code %s" % code)

    total_logged = total_in_files = 0
    for furnace, threshold in THRESHOLDS.items():
        logged, in_files = account(furnace, threshold, autosave, manual.get(furnace, []), finals[furnace],
                                   journal, c.started)
        total_logged += logged
        total_in_files += in_files
    z.log("rows logged (journal, all furnaces): %d; rows found in files: %d" % (total_logged, total_in_files))
    z.log("RSS start %d KiB, end %d KiB (%+d KiB over %.0f s)" % (rss_start, rss_end, rss_end - rss_start, seconds))
    z.log("caption probes: %d, slowest %.2f s" % (len(probes), max(probes)))
    # Generous: the chart empties its lines every two minutes and the views
    # start afresh after every export, so memory must not keep climbing.
    z.check(rss_end - rss_start < 60 * 1024 + seconds * 20,
            "RSS grew from %d to %d KiB" % (rss_start, rss_end))


def account(furnace, threshold, autosave, mid_sheets, final, journal, started):
    files = z.autosave_files(autosave, furnace)
    z.check(len(files) >= 2, "furnace %d: only %d automatic files" % (furnace, len(files)))
    sheets = [z.read_xls(p) for p in files]
    for sheet in sheets + [final] + mid_sheets:
        z.check_rows(sheet)
    # The first file holds what was logged before the threshold took effect.
    for sheet in sheets[1:]:
        z.check(len(sheet.rows) == threshold + 1, "furnace %d: %s holds %d rows, threshold %d" % (
            furnace, os.path.basename(sheet.path), len(sheet.rows), threshold))
    # Stopped right after an automatic file, the furnace's last rows are
    # those of the final manual export.
    chain_labels = [label for sheet in sheets + [final] for label in sheet.labels]
    logged = [r.label for r in journal.rows(furnace)]
    z.check(chain_labels == logged, "furnace %d: the files hold %d rows, the journal shows %d logged "
            "(first difference at row %d)" % (furnace, len(chain_labels), len(logged), next(
                (i for i, (a, b) in enumerate(zip(chain_labels, logged)) if a != b), min(len(chain_labels),
                                                                                           len(logged)))))
    chain = [z.label_time(label) for label in chain_labels]
    gaps = [b - a for a, b in zip(chain, chain[1:])]
    z.check(min(gaps) >= 0, "furnace %d: rows out of order" % furnace)
    z.check(chain[0] - started <= 4, "furnace %d: the first rows after start are missing" % furnace)
    # A manual export in between is a run of consecutive rows of the chain.
    for mid in mid_sheets:
        if not mid.labels:
            continue
        run = [z.label_time(label) for label in mid.labels]
        first = chain.index(run[0]) if run[0] in chain else -1
        z.check(first >= 0 and chain[first:first + len(run)] == run,
                "furnace %d: manual export %s is not a run of the logged rows" % (furnace, mid.path))
    z.log("furnace %d: %d automatic files + final manual export of %d rows: all %d rows logged, "
          "%d manual exports checked as runs of them" % (
              furnace, len(sheets), len(final.rows), len(chain), len(mid_sheets)))
    return len(logged), len(chain)


if __name__ == "__main__":
    z.main_guard(main)
