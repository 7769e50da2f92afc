#!/usr/bin/python3
"""Bad input and faults in a real window: thresholds that are no whole
number, the AutoSave folder removed, made read-only (as an unprivileged user)
or full (a small tmpfs), and a dialog name in a folder that does not exist.
Each time the console must keep running and sampling, show one box (never a
growing stack), keep the rows it could not write, and write them once the
fault is gone. Rows are checked on disk: per furnace, the automatic files
chain without a gap.

usage: test_faults.py <program> <artifacts>"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

NOBODY = 65534
# Text typed into furnace 2's threshold field, and the threshold it means
# (None: not a whole number, the error box is expected).
THRESHOLD_CASES = [
    ("", None),
    ("abc", None),
    ("1e3", None),
    ("99999999999", None),
    (" 12", 12),
    ("-5", -5),
]


def complete_files(folder, furnace):
    return [p for p in z.autosave_files(folder, furnace) if z.read_xls(p).complete]


def wait_files(folder, furnace, known, timeout, what):
    return z.wait_until(lambda: [p for p in complete_files(folder, furnace) if p not in known],
                        timeout, 0.2, what)


def chain_gap(paths, furnace):
    """Largest time between two consecutive rows over the files in order."""
    by_name = {os.path.basename(p): p for p in paths}  # a file may sit in two folders
    times = [z.label_time(label) for name in sorted(by_name) for label in z.read_xls(by_name[name]).labels]
    gaps = [b - a for a, b in zip(times, times[1:])]
    z.check(gaps and min(gaps) >= 0, "furnace %d: rows out of order across files" % furnace)
    return max(gaps), len(times)


def one_box_for(c, seconds, what):
    """Over `seconds`, exactly one box stays open however often the error recurs."""
    box = z.wait_until(lambda: c.message_boxes(), 10, 0.1, "a message box for " + what)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        boxes = c.message_boxes()
        z.check(len(boxes) <= 1, "%d boxes stacked for %s" % (len(boxes), what))
        time.sleep(0.25)
    z.check(c.alive(), "the console ended after " + what)
    return box[0]


def fix_threshold(c, text):
    """Acknowledges the modal box and types a valid threshold; a tick may
    reopen the box before the typing lands, so try again until it stays shut."""
    for _ in range(10):
        for box in c.message_boxes():
            c.dismiss_box(box)
        c.click(*c.bottom_point("threshold"))
        c.key("ctrl+a")
        c.type(text)
        time.sleep(2.5)
        if not c.message_boxes():
            return
    raise z.Failure("the error box kept coming back after the threshold was fixed")


def main(program, artifacts):
    session = z.XSession()
    try:
        threshold_and_folder_faults(program, artifacts)
        read_only_target(program, artifacts)
    finally:
        session.stop()


def threshold_and_folder_faults(program, artifacts):
    workdir = tempfile.mkdtemp(prefix="zel-faults-")
    autosave = os.path.join(workdir, "AutoSave")
    c = z.Console(program, workdir, artifacts, tag="faults")
    mounted = None
    try:
        # Furnace 1 exports every 6 rows throughout: the evidence that sampling goes on.
        c.open_inner("data")
        time.sleep(0.3)
        c.set_threshold("5")
        wait_files(autosave, 1, [], 20, "furnace 1's first file")

        c.open_furnace(2)
        c.open_inner("data")
        time.sleep(0.3)
        c.set_threshold("4")
        c.click(*c.bottom_point("autosave"))
        wait_files(autosave, 2, [], 20, "furnace 2's first file")

        for text, threshold in THRESHOLD_CASES:
            bad_threshold(c, autosave, text, threshold)

        removed_folder(c, workdir, autosave)
        mounted = full_folder(c, autosave)
        missing_dialog_folder(c, workdir)

        for furnace in (1, 2):
            gap, rows = chain_gap(complete_files(autosave, furnace) + collected(workdir, furnace), furnace)
            z.check(gap <= 2, "furnace %d: %d s without rows across its files" % (furnace, gap))
            z.log("ok: furnace %d: %d rows in its files, no gap over %d s" % (furnace, rows, gap))
        code = c.close()
        z.check(code == 0, "exit code %s" % code)
    finally:
        c.shot("last")
        c.kill()
        if mounted:
            subprocess.run(["umount", "-l", mounted])


def collected(workdir, furnace):
    folder = os.path.join(workdir, "collected")
    return [p for p in z.autosave_files(folder, furnace) if z.read_xls(p).complete]


def bad_threshold(c, autosave, text, threshold):
    c.open_furnace(2)
    f1_before = complete_files(autosave, 1)
    f2_before = complete_files(autosave, 2)
    c.set_threshold(text)
    if threshold is None:
        box = one_box_for(c, 4, "threshold %r" % text)
        c.shot("threshold_%s" % (text.strip() or "empty"))
        z.wait_until(lambda: len(complete_files(autosave, 1)) > len(f1_before), 20, 0.2,
                     "furnace 1 to go on exporting behind the box for %r" % text)
        z.check(len(c.message_boxes()) == 1, "the box for %r did not stay single" % text)
        z.check(complete_files(autosave, 2) == f2_before, "furnace 2 exported with threshold %r" % text)
        fix_threshold(c, "4")
        # The rows logged behind the box go out with the next file.
        fresh = wait_files(autosave, 2, f2_before, 20, "furnace 2's file after fixing %r" % text)
        rows = len(z.read_xls(fresh[0]).rows)
        z.check(rows >= 5, "first file after fixing %r holds only %d rows" % (text, rows))
        z.log("ok: threshold %r: one box, sampling went on, then a file of %d rows" % (text, rows))
    else:
        z.check(not c.message_boxes(), "a box opened for the valid threshold %r" % text)
        expected = max(threshold, 0) + 1
        fresh = wait_files(autosave, 2, f2_before, 40, "furnace 2's files at threshold %r" % text)
        z.wait_until(lambda: len([p for p in complete_files(autosave, 2) if p not in f2_before]) >= 3,
                     3 * expected + 20, 0.2, "three files at threshold %r" % text)
        fresh = [p for p in complete_files(autosave, 2) if p not in f2_before]
        sizes = [len(z.read_xls(p).rows) for p in fresh]
        z.check(sizes[1] == expected, "threshold %r: a file of %d rows, not %d" % (text, sizes[1], expected))
        z.check(not c.message_boxes(), "a box opened for the valid threshold %r" % text)
        z.log("ok: threshold %r read as %d: files of %s rows" % (text, threshold, sizes))
        c.set_threshold("4")


def removed_folder(c, workdir, autosave):
    """The AutoSave folder vanishes (moved away whole, files and all)."""
    c.open_furnace(1)
    time.sleep(1)
    os.rename(autosave, os.path.join(workdir, "collected"))
    removed_at = time.time()
    one_box_for(c, 5, "the missing AutoSave folder")
    c.shot("autosave_missing")
    time.sleep(3)
    os.mkdir(autosave)
    fresh = wait_files(autosave, 1, [], 20, "furnace 1's file after re-creating AutoSave")
    sheet = z.read_xls(fresh[0])
    held = time.time() - removed_at
    z.check(len(sheet.rows) >= min(held, 10), "the kept rows are missing: %d rows after %.0f s" % (
        len(sheet.rows), held))
    for box in c.message_boxes():
        c.dismiss_box(box)
    z.log("ok: AutoSave removed: one notice, %d kept rows written once the folder was back" % len(sheet.rows))


def full_folder(c, autosave):
    """AutoSave on a 64 KiB tmpfs filled to the last byte."""
    stash = autosave + ".before-mount"
    shutil.copytree(autosave, stash)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", autosave], capture_output=True)
    if result.returncode != 0:
        shutil.rmtree(stash)
        z.log("SKIP: full-disk case, mount not permitted here: %s" % result.stderr.decode().strip())
        return None
    try:
        return fill_and_free(c, autosave, stash)
    except BaseException:
        subprocess.run(["umount", "-l", autosave])
        raise


def fill_and_free(c, autosave, stash):
    filler = os.path.join(autosave, "filler")
    subprocess.run(["dd", "if=/dev/zero", "of=" + filler, "bs=1k", "count=128"], capture_output=True)
    full_at = time.time()
    one_box_for(c, 5, "a full AutoSave folder")
    c.shot("autosave_full")
    leftovers = [p for p in z.autosave_files(autosave, 1) if not z.read_xls(p).complete]
    z.check(not leftovers, "failed attempts left cut-short files behind: %s" % leftovers)
    os.unlink(filler)
    fresh = wait_files(autosave, 1, [], 20, "furnace 1's file once space is back")
    sheet = z.read_xls(fresh[0])
    z.check(len(sheet.rows) >= min(time.time() - full_at - 3, 8),
            "rows lost on the full disk: the next file holds %d rows" % len(sheet.rows))
    for box in c.message_boxes():
        c.dismiss_box(box)
    z.log("ok: full AutoSave: one notice, no cut-short file, %d kept rows written once space was back"
          % len(sheet.rows))
    # The files on the tmpfs join those kept before it, for the accounting.
    collected_dir = os.path.join(os.path.dirname(autosave), "collected")
    for p in complete_files(autosave, 1) + complete_files(autosave, 2):
        shutil.copy(p, collected_dir)
    for name in os.listdir(stash):  # hidden under the mount now; their copies were kept
        shutil.copy(os.path.join(stash, name), collected_dir)
    return autosave


def missing_dialog_folder(c, workdir):
    """A name typed into the save dialog inside a folder that does not exist."""
    c.open_furnace(3)
    c.open_inner("data")
    time.sleep(0.3)
    c.click(*c.bottom_point("save"))
    target = os.path.join(workdir, "no-such-folder", "run.txt")
    c.save_dialog(target)
    box = one_box_for(c, 3, "a dialog name in a missing folder")
    c.shot("dialog_missing_folder")
    z.check(not os.path.exists(os.path.dirname(target)), "the export made the missing folder")
    c.dismiss_box(box)
    z.wait_until(lambda: not c.message_boxes(), 10, 0.1, "the box to close")
    c.open_furnace(1)
    z.log("ok: dialog name in a missing folder: one error box, console goes on")


def read_only_target(program, artifacts):
    """As an unprivileged user, AutoSave made read-only while running."""
    workdir = tempfile.mkdtemp(prefix="zel-readonly-")
    os.chown(workdir, NOBODY, NOBODY)
    runner = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] if os.getuid() == 0 else []
    c = z.Console(program, workdir, artifacts, runner=runner, env={"HOME": workdir}, tag="faults_readonly")
    autosave = os.path.join(workdir, "AutoSave")
    try:
        c.open_inner("data")
        time.sleep(0.3)
        c.set_threshold("3")
        first = wait_files(autosave, 1, [], 20, "the first file as an unprivileged user")
        os.chmod(autosave, 0o555)
        locked_at = time.time()
        if os.getuid() != 0 and os.access(autosave, os.W_OK):
            z.log("SKIP: read-only case, the folder stays writable for this user")
            return
        one_box_for(c, 5, "a read-only AutoSave folder")
        c.shot("autosave_read_only")
        z.check(complete_files(autosave, 1) == first, "a file was written into a read-only folder")
        os.chmod(autosave, 0o755)
        fresh = wait_files(autosave, 1, first, 20, "the file once AutoSave is writable again")
        rows = len(z.read_xls(fresh[0]).rows)
        z.check(rows >= min(time.time() - locked_at - 3, 8), "kept rows lost: %d rows" % rows)
        gap, total = chain_gap(complete_files(autosave, 1), 1)
        z.check(gap <= 2, "read-only case: %d s without rows across files" % gap)
        for box in c.message_boxes():
            c.dismiss_box(box)
        code = c.close()
        z.check(code == 0, "exit code %s" % code)
        z.log("ok: read-only AutoSave: one notice, %d kept rows written after chmod 755, %d rows in all" % (
            rows, total))
    finally:
        c.shot("last")
        c.kill()


if __name__ == "__main__":
    z.main_guard(lambda: main(os.path.realpath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else "artifacts"))
