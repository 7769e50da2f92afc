#!/usr/bin/python3
"""The console left alone, in a real window under a window manager:
failure boxes stay above the window after a click on it; the desktop's
close request works while a modal box or the save dialog is open; SIGTERM
saves every unsaved row and ends with code 0; after SIGKILL the next start
in the same folder recovers every row logged before the kill, in order and
none twice. Without a window (the offscreen platform): a signal as soon as
the starting console catches it, and a second signal while it closes, end
it in order with code 0.

usage: test_unattended.py <program> <artifacts>"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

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


def start_offscreen(program, artifacts, tag):
    """The program in a working folder of its own, on the offscreen platform."""
    workdir = tempfile.mkdtemp(prefix="zel-%s-" % tag)
    output = open(os.path.join(artifacts, tag + ".log"), "wb")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("DISPLAY", None)
    process = subprocess.Popen([program], cwd=workdir, stdout=output, stderr=subprocess.STDOUT,
                               env=env)
    return process, workdir


def catches(pid, signal_number):
    """Whether the process has a handler of its own for the signal."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (signal_number - 1)))
    except (FileNotFoundError, ProcessLookupError):
        pass
    return False


def ended_in_order(process, what):
    try:
        code = process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        raise z.Failure("%s: still running 30 s after the signal" % what)
    z.check(code == 0, "%s: exit code %s%s" % (
        what, code, " (ended by the signal's default action)" if code < 0 else ""))


def signal_while_starting(program, artifacts):
    # The kernel gives a new program the default actions; from the moment the
    # console catches SIGTERM it ends in order, whatever it is doing then:
    # loading the rest, making its window, recovering old journals.
    for delay_ms in (0, 20, 50, 100, 160):
        process, workdir = start_offscreen(program, artifacts, "start_signal_%d" % delay_ms)
        try:
            z.wait_until(lambda: catches(process.pid, signal.SIGTERM) or process.poll() is not None,
                         30, 0.0005, "the console to catch SIGTERM")
            time.sleep(delay_ms / 1000)
            process.send_signal(signal.SIGTERM)
            ended_in_order(process, "SIGTERM %d ms after the console caught it" % delay_ms)
            z.check(not z.journal_files(workdir), "a journal is left after an orderly end")
        finally:
            if process.poll() is None:
                process.kill()
    z.log("ok: SIGTERM at start, from the moment the console catches it, ends it with code 0")


def second_signal_while_closing(program, artifacts):
    # Ctrl+C pressed again, or SIGINT after SIGTERM, while the console saves
    # and tears down: the handlers stay until the process has ended.
    for gap_ms in (50, 100, 200):
        process, workdir = start_offscreen(program, artifacts, "second_signal_%d" % gap_ms)
        try:
            folder = os.path.join(workdir, z.JOURNAL_FOLDER)
            prefix = "console-%d-" % process.pid
            path = z.wait_until(lambda: [os.path.join(folder, n) for n in os.listdir(folder)
                                         if n.startswith(prefix) and n.endswith(z.JOURNAL_SUFFIX)]
                                if os.path.isdir(folder) else None, 30, 0.05, "the journal")[0]
            journal = z.Journal(path)
            for furnace in range(1, 5):
                journal.wait_rows(furnace, 2, 0)
            logged = {furnace: [r.label for r in journal.rows(furnace)] for furnace in range(1, 5)}
            process.send_signal(signal.SIGTERM)
            time.sleep(gap_ms / 1000)
            if process.poll() is None:
                process.send_signal(signal.SIGINT)
            ended_in_order(process, "SIGTERM, then SIGINT %d ms later" % gap_ms)
            for furnace in range(1, 5):
                files = xls_files(workdir, "F%d_*.xls" % furnace)
                z.check(len(files) == 1, "furnace %d: files after the signals: %r" % (furnace, files))
                labels = labels_of(files)
                z.check(labels[:len(logged[furnace])] == logged[furnace],
                        "furnace %d: saved %r, logged %r" % (furnace, labels, logged[furnace]))
                in_order(labels, furnace)
            z.check(not z.journal_files(workdir), "a journal is left after an orderly end")
        finally:
            if process.poll() is None:
                process.kill()
    z.log("ok: a second signal during the close leaves it in order, code 0, every row once")


def main(program, artifacts):
    os.makedirs(artifacts, exist_ok=True)
    signal_while_starting(program, artifacts)
    second_signal_while_closing(program, artifacts)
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
