#!/usr/bin/python3
"""Rows and files when consoles end at the worst moment, in real windows
under a window manager: a SIGKILL the instant an automatic file gets its
name, and two consoles in one folder whose automatic files fall in the same
second, killed together. At the next start every row the journals held is in
exactly one file: none lost, none twice, no file overwritten. And a console
whose temp folder is removed under it makes its journal again, locked, so
that a second console started in the folder leaves it alone.

usage: test_races.py <program> <artifacts>"""

import collections
import glob
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402


def furnace_labels(workdir, furnace):
    """Every data row of the furnace's files in AutoSave, counted."""
    counts = collections.Counter()
    for path in sorted(glob.glob(os.path.join(workdir, "AutoSave", "F%d_*.xls" % furnace))):
        sheet = z.read_xls(path)
        z.check_rows(sheet)
        counts.update(sheet.labels)
    return counts


def journal_labels(journals, furnace):
    counts = collections.Counter()
    for journal in journals:
        journal.read()
        counts.update(r.label for r in journal.rows(furnace))
    return counts


def start_saving(c, threshold):
    """Furnace 1 exports automatically once it has more rows than this."""
    c.open_inner("data")
    c.set_threshold(threshold)


def recovered_exactly_once(program, artifacts, workdir, journals, tag):
    """Starts a console in the folder; once it has recovered the journals,
    every furnace's rows are in its files exactly once."""
    again = z.Console(program, workdir, artifacts, tag=tag)
    try:
        z.wait_until(lambda: len(z.journal_files(workdir)) == 1,
                     30, 0.05, "the abandoned journals to be recovered")
        for furnace in range(1, 5):
            logged = journal_labels(journals, furnace)
            filed = furnace_labels(workdir, furnace)
            twice = {label: n for label, n in (filed - logged).items()}
            lost = {label: n for label, n in (logged - filed).items()}
            z.check(not twice and not lost, "furnace %d: %d rows logged; in files twice %r, lost %r" % (
                furnace, sum(logged.values()), twice, lost))
        again.shot("recovered")
        code = again.close()
        z.check(code == 0, "exit code %s" % code)
    finally:
        again.kill()


def kill_as_a_file_appears(program, artifacts, attempt):
    workdir = tempfile.mkdtemp(prefix="zel-killfile-")
    c = z.Console(program, workdir, artifacts, tag="killfile%d" % attempt)
    try:
        journal = c.journal()
        start_saving(c, "1")
        pattern = os.path.join(workdir, "AutoSave", "F1_*.xls")
        # Looked for as often as the machine allows: the kill must land
        # within the moment the file appears.
        z.wait_until(lambda: glob.glob(pattern), 30, 0.0002, "an automatic file of furnace 1")
        os.kill(c.process.pid, signal.SIGKILL)
        c.process.wait(10)
    finally:
        c.kill()
    journal.read()  # all it held at the kill, before the next start takes it
    recovered_exactly_once(program, artifacts, workdir, [journal], "killfile%d_next" % attempt)
    z.log("ok: killed as its file appeared (attempt %d): every row in exactly one file" % attempt)


def two_consoles_one_folder(program, artifacts):
    workdir = tempfile.mkdtemp(prefix="zel-twoconsoles-")
    first = z.Console(program, workdir, artifacts, tag="first")
    second = None
    try:
        # Each exports furnace 1 on every tick, under names by the second:
        # each second both want the same name. One window after the other,
        # so that the clicks reach the one on top.
        start_saving(first, "0")
        # Out of the way of the second window, running on.
        z.xdo("windowminimize", "--sync", first.window, check_rc=False)
        second = z.Console(program, workdir, artifacts, tag="second")
        start_saving(second, "0")
        journals = [first.journal(), second.journal()]
        for journal in journals:
            z.wait_until(lambda: len([s for s in journal.segments(1) if s]) >= 6, 60, 0.1,
                         "six automatic files of one console")
        for c in (first, second):
            os.kill(c.process.pid, signal.SIGKILL)
            c.process.wait(10)
    finally:
        first.kill()
        if second:
            second.kill()
    for journal in journals:
        journal.read()
    names = [os.path.basename(p) for p in glob.glob(os.path.join(workdir, "AutoSave", "F1_*.xls"))]
    z.check(any(n.endswith("_2.xls") for n in names), "no two files in one second: %r" % sorted(names))
    recovered_exactly_once(program, artifacts, workdir, journals, "twoconsoles_next")
    z.log("ok: two consoles in one folder: %d files of furnace 1, every row once" % len(names))


def temp_removed_under_a_console(program, artifacts):
    workdir = tempfile.mkdtemp(prefix="zel-tempgone-")
    first = z.Console(program, workdir, artifacts, tag="tempgone_first")
    second = None
    try:
        journal = first.journal()
        for furnace in range(1, 5):
            journal.wait_rows(furnace, 2, 0)
        # Someone cleans up the working folder: the journal and its lock go.
        shutil.rmtree(os.path.join(workdir, z.JOURNAL_FOLDER))
        z.wait_until(lambda: os.path.exists(journal.path), 30, 0.05, "the journal made again")
        # A second console starts in the folder: its start-up recovery looks
        # at every journal there.
        z.xdo("windowminimize", "--sync", first.window, check_rc=False)
        second = z.Console(program, workdir, artifacts, tag="tempgone_second")
        second_journal = second.journal()
        for furnace in range(1, 5):
            second_journal.wait_rows(furnace, 1, 0)
        recovered = glob.glob(os.path.join(workdir, "AutoSave", "*_recovered*.xls"))
        z.check(not recovered, "the second console recovered the live journal: %r" % recovered)
        z.check(os.path.exists(journal.path), "the live journal was taken from its console")
        journals = [journal, second_journal]
        for c in (first, second):
            os.kill(c.process.pid, signal.SIGKILL)
            c.process.wait(10)
    finally:
        first.kill()
        if second:
            second.kill()
    for j in journals:
        j.read()
    # The next start finds both journals: every row they held once in files.
    recovered_exactly_once(program, artifacts, workdir, journals, "tempgone_next")
    z.log("ok: temp removed under a console: its journal came back locked; a second console left it alone")


def main(program, artifacts):
    session = z.XSession()
    try:
        temp_removed_under_a_console(program, artifacts)
        for attempt in range(1, 3):
            kill_as_a_file_appears(program, artifacts, attempt)
        two_consoles_one_folder(program, artifacts)
    finally:
        session.stop()


if __name__ == "__main__":
    z.main_guard(lambda: main(os.path.realpath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else "artifacts"))
