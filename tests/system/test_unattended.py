#!/usr/bin/python3
"""The console left alone, in a real window under a window manager:
failure boxes stay above the window after a click on it; the desktop's
close request works while a modal box or the save dialog is open; SIGTERM
saves every unsaved row and ends with code 0; after SIGKILL the next start
in the same folder recovers every row logged before the kill, in order and
none twice.

usage: test_unattended.py <program> <artifacts>"""

import glob
import os
import re
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

NOTICES = z.TITLE + " - Notices"


def above(upper, lower):
    order = z.stacking()
    return upper in order and lower in order and order.index(upper) > order.index(lower)


def xls_files(workdir, pattern):
    return sorted(glob.glob(os.path.join(workdir, "AutoSave", pattern)))


def labels_of(paths):
    labels = []
    for path in paths:
        sheet = z.read_xls(path)
        z.check_rows(sheet)
        labels.extend(sheet.labels)
    return labels


def in_order(labels, furnace):
    # Under load two ticks may fall in one second: which rows were logged,
    # each once, the journal tells.
    times = [z.label_time(label) for label in labels]
    z.check(all(b >= a for a, b in zip(times, times[1:])), "furnace %d: rows out of order: %r" % (
        furnace, labels))


def boxes_stay_above(program, artifacts):
    workdir = tempfile.mkdtemp(prefix="zel-above-")
    c = z.Console(program, workdir, artifacts, tag="above")
    try:
        # Furnace 1 saves automatically from its second row on, into a folder
        # that is gone: a notice on every tick.
        shutil.rmtree(os.path.join(workdir, "AutoSave"))
        c.open_inner("data")
        c.set_threshold("1")
        notice = z.wait_until(lambda: z.visible_windows("^" + re.escape(NOTICES) + "$"), 20, 0.05,
                              "the notice")[0]
        for furnace in (2, 3, 1):
            c.open_furnace(furnace)
            z.check(above(notice, c.window), "the notice went below the window after a tab click")
        c.shot("notice_above")
        # A threshold that is no number: the error box, which recurs each tick.
        c.open_inner("data")
        c.set_threshold("abc")
        error = z.wait_until(lambda: [w for w in z.visible_windows("^" + re.escape(z.TITLE) + "$")
                                      if w != c.window], 20, 0.05, "the error box")[0]
        c.open_furnace(2)
        z.check(above(error, c.window), "the error box went below the window after a tab click")
        z.check(above(notice, c.window), "the notice went below the window")
        c.shot("error_above")
        z.log("ok: notice and error box stay above the window after tab clicks")
        code = c.close()
        z.check(code == 0, "exit code %s" % code)
    finally:
        c.kill()


def close_past_modal_windows(program, artifacts):
    workdir = tempfile.mkdtemp(prefix="zel-modal-")
    # The save dialog open.
    c = z.Console(program, workdir, artifacts, tag="dialog_open")
    try:
        c.open_inner("data")
        c.click_control("save")
        z.wait_until(lambda: c.other_windows(), 15, 0.05, "the save dialog")
        code = c.close()
        z.check(code == 0, "exit code %s with the save dialog open" % code)
        z.log("ok: closed by the window manager with the save dialog open")
    finally:
        c.kill()
    # The modal error box open: a manual export into a folder that is not there.
    c = z.Console(program, workdir, artifacts, tag="error_open")
    try:
        c.open_inner("data")
        c.click_control("save")
        c.save_dialog(os.path.join(workdir, "missing", "run"))
        z.wait_until(lambda: [w for w in z.visible_windows("^" + re.escape(z.TITLE) + "$")
                              if w != c.window], 15, 0.05, "the error box")
        c.shot("error_box_open")
        code = c.close()
        z.check(code == 0, "exit code %s with the error box open" % code)
        z.log("ok: closed by the window manager with the modal error box open")
    finally:
        c.kill()


def sigterm_saves(program, artifacts):
    workdir = tempfile.mkdtemp(prefix="zel-sigterm-")
    c = z.Console(program, workdir, artifacts, tag="sigterm")
    try:
        # Two rows on every furnace, none in a file yet.
        journal = c.journal()
        for furnace in range(1, 5):
            journal.wait_rows(furnace, 2, 0)
        logged = {furnace: [r.label for r in journal.rows(furnace)] for furnace in range(1, 5)}
        c.process.send_signal(signal.SIGTERM)
        code = c.process.wait(20)
        z.check(code == 0, "exit code %s after SIGTERM" % code)
        for furnace in range(1, 5):
            files = xls_files(workdir, "F%d_*.xls" % furnace)
            z.check(len(files) == 1, "furnace %d: files after SIGTERM: %r" % (furnace, files))
            labels = labels_of(files)
            # Rows logged while the signal was on its way are saved too.
            z.check(labels[:len(logged[furnace])] == logged[furnace],
                    "furnace %d: saved %r, logged %r" % (furnace, labels, logged[furnace]))
            in_order(labels, furnace)
        z.check(not z.journal_files(workdir), "a journal is left after an orderly end")
        z.log("ok: SIGTERM saved every furnace's rows and ended with code 0")
    finally:
        c.kill()


def sigkill_recovers(program, artifacts):
    workdir = tempfile.mkdtemp(prefix="zel-sigkill-")
    c = z.Console(program, workdir, artifacts, tag="sigkill")
    try:
        journal = c.journal()
        for furnace in range(1, 5):
            journal.wait_rows(furnace, 3, 0)
        c.kill()
    finally:
        c.kill()
    z.check(z.journal_files(workdir), "no journal after SIGKILL")
    # What the killed console had logged, as it left it on disk.
    logged = {furnace: [r.label for r in journal.rows(furnace)] for furnace in range(1, 5)}
    again = z.Console(program, workdir, artifacts, tag="recovered")
    try:
        files = z.wait_until(lambda: len(xls_files(workdir, "F*_recovered.xls")) == 4 and
                             xls_files(workdir, "F*_recovered.xls"), 20, 0.05, "four recovered files")
        for furnace in range(1, 5):
            labels = labels_of([p for p in files if os.path.basename(p).startswith("F%d_" % furnace)])
            in_order(labels, furnace)
            z.check(labels == logged[furnace], "furnace %d: recovered %d rows %r, the journal held %d" % (
                furnace, len(labels), labels, len(logged[furnace])))
        z.wait_until(lambda: z.visible_windows("^" + re.escape(NOTICES) + "$"), 15, 0.05,
                     "the notice about recovered rows")
        again.shot("recovered")
        z.check(len(z.journal_files(workdir)) == 1, "the old journal is still there")
        z.log("ok: after SIGKILL every row was recovered, in order, none twice")
        code = again.close()
        z.check(code == 0, "exit code %s" % code)
    finally:
        again.kill()


def main(program, artifacts):
    session = z.XSession()
    try:
        boxes_stay_above(program, artifacts)
        close_past_modal_windows(program, artifacts)
        sigterm_saves(program, artifacts)
        sigkill_recovers(program, artifacts)
    finally:
        session.stop()


if __name__ == "__main__":
    z.main_guard(lambda: main(os.path.realpath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else "artifacts"))
