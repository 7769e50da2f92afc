#!/usr/bin/python3
"""Bad input and faults in a real window: a threshold that is no whole
number, the AutoSave folder removed, made read-only (as an unprivileged user)
or full (a small tmpfs), and a dialog name in a folder that does not exist.
Each time the console must keep running and sampling, show one box (never a
growing stack), keep the rows it could not write, and write them once the
fault is gone. Rows are checked on disk against the console's journal: each
file holds exactly the rows logged since the previous one, so that per
furnace the automatic files hold every row logged, in order, each once.

How each kind of threshold text is read ("", "abc", "1e3", "99999999999",
" 12", "-5") is checked on the hand-moved clock by the widget tests
(tst_autosave); here one bad text is typed by X input into the real window.

usage: test_faults.py <program> <artifacts>"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

NOBODY = 65534


def complete_files(folder, furnace):
    return [p for p in z.autosave_files(folder, furnace) if z.read_xls(p).complete]


def wait_files(folder, furnace, known, timeout, what):
    return z.wait_until(lambda: [p for p in complete_files(folder, furnace) if p not in known],
                        timeout, 0.05, what)


def one_box_while(c, journal, furnace, rows, what, kind):
    """A box of the kind opens, and it stays the only one while the furnace
    logs `rows` more rows, each of which meets the fault again."""
    box = z.wait_until(lambda: c.message_boxes(kind), 20, 0.05, "a message box for " + what)[0]
    mark = journal.mark()

    def rows_logged():
        boxes = c.message_boxes(kind)
        z.check(len(boxes) <= 1, "%d boxes stacked for %s" % (len(boxes), what))
        return len(journal.rows(furnace, mark)) >= rows
    z.wait_until(rows_logged, rows * 2 + 15, 0.05, "%d rows of furnace %d behind the box for %s" % (
        rows, furnace, what))
    z.check(c.alive(), "the console ended after " + what)
    return box


def recovered(c, journal, autosave, behind, what):
    """Once the fault is gone, each furnace's next file holds the rows kept
    behind it. When the furnace then logs a row its export is over, and the
    notice that exports work again has been told: the boxes go."""
    written = {}
    for furnace, kept in behind.items():
        fresh = wait_files(autosave, furnace, [], 20, "furnace %d's file once %s" % (furnace, what))
        sheet = journal.check_automatic_file(furnace, z.read_xls(fresh[0]), what)
        z.check(len(sheet.rows) >= kept, "%s: furnace %d kept %d rows, its file holds %d" % (
            what, furnace, kept, len(sheet.rows)))
        written[furnace] = len(sheet.rows)
    mark = journal.mark()
    for furnace in behind:
        journal.wait_rows(furnace, 1, mark)
    dismiss_all(c)
    return written[1]


def dismiss_all(c):
    for box in c.message_boxes():
        c.dismiss_box(box)
    z.wait_until(lambda: not c.message_boxes(), 10, 0.05, "the boxes to close")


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
        journal = c.journal()
        # Furnace 1 exports every 3 rows throughout, furnace 2 every 4: a
        # fault shows within seconds, and furnace 1's files show that
        # exports go on behind a box.
        c.open_inner("data")
        c.set_threshold("2")
        wait_files(autosave, 1, [], 20, "furnace 1's first file")

        c.open_furnace(2)
        c.open_inner("data")
        c.set_threshold("3")
        c.click_control("autosave")
        wait_files(autosave, 2, [], 20, "furnace 2's first file")

        bad_threshold(c, journal, autosave, "abc")
        removed_folder(c, journal, workdir, autosave)
        mounted = full_folder(c, journal, autosave)
        missing_dialog_folder(c, journal, workdir)

        for furnace in (1, 2):
            rows = journal.check_automatic_files(
                furnace, lambda: complete_files(autosave, furnace) + collected(workdir, furnace),
                "furnace %d's files" % furnace)
            z.log("ok: furnace %d: its files hold all %d rows it logged up to the last, each once" % (
                furnace, rows))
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


def bad_threshold(c, journal, autosave, text):
    """A threshold that is no whole number: one box, however often furnace 2's
    ticks meet it, furnace 1 exporting behind it, no file of furnace 2; typed
    right while the box is up, the rows logged behind it go out together."""
    c.open_furnace(2)
    f1_before = complete_files(autosave, 1)
    f2_before = complete_files(autosave, 2)
    c.set_threshold(text)
    one_box_while(c, journal, 2, 3, "threshold %r" % text, "error")
    c.shot("threshold_%s" % text)
    wait_files(autosave, 1, f1_before, 20, "furnace 1 to go on exporting behind the box for %r" % text)
    z.check(len(c.message_boxes()) == 1, "the box for %r did not stay single" % text)
    z.check(complete_files(autosave, 2) == f2_before, "furnace 2 exported with threshold %r" % text)
    behind = len(journal.unsettled_rows(2))
    # The box leaves the window usable: the threshold is mended while it is up.
    c.set_threshold("3")
    fresh = wait_files(autosave, 2, f2_before, 20, "furnace 2's file after fixing %r" % text)
    sheet = journal.check_automatic_file(2, z.read_xls(fresh[0]), "threshold %r mended" % text)
    z.check(len(sheet.rows) >= behind, "first file after fixing %r holds %d rows, %d were kept" % (
        text, len(sheet.rows), behind))
    dismiss_all(c)
    z.log("ok: threshold %r: one box, sampling went on, then a file of the %d rows logged behind it" % (
        text, len(sheet.rows)))


def removed_folder(c, journal, workdir, autosave):
    """The AutoSave folder vanishes (moved away whole, files and all)."""
    c.open_furnace(1)
    os.rename(autosave, os.path.join(workdir, "collected"))
    one_box_while(c, journal, 1, 3, "the missing AutoSave folder", "notice")
    c.shot("autosave_missing")
    behind = {furnace: len(journal.unsettled_rows(furnace)) for furnace in (1, 2)}
    os.mkdir(autosave)
    rows = recovered(c, journal, autosave, behind, "AutoSave is back")
    z.log("ok: AutoSave removed: one notice, %d kept rows written once the folder was back" % rows)


def full_folder(c, journal, autosave):
    """AutoSave on a 64 KiB tmpfs filled to the last byte."""
    stash = autosave + ".before-mount"
    shutil.copytree(autosave, stash)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", autosave], capture_output=True)
    if result.returncode != 0:
        shutil.rmtree(stash)
        z.log("SKIP: full-disk case, mount not permitted here: %s" % result.stderr.decode().strip())
        return None
    try:
        return fill_and_free(c, journal, autosave, stash)
    except BaseException:
        subprocess.run(["umount", "-l", autosave])
        raise


def fill_and_free(c, journal, autosave, stash):
    filler = os.path.join(autosave, "filler")
    subprocess.run(["dd", "if=/dev/zero", "of=" + filler, "bs=1k", "count=128"], capture_output=True)
    one_box_while(c, journal, 1, 3, "a full AutoSave folder", "notice")
    c.shot("autosave_full")
    leftovers = [p for p in z.autosave_files(autosave) if not z.read_xls(p).complete]
    z.check(not leftovers, "failed attempts left cut-short files behind: %s" % leftovers)
    behind = {furnace: len(journal.unsettled_rows(furnace)) for furnace in (1, 2)}
    os.unlink(filler)
    rows = recovered(c, journal, autosave, behind, "space is back")
    z.log("ok: full AutoSave: one notice, no cut-short file, %d kept rows written once space was back" % rows)
    # The files on the tmpfs join those kept before it, for the accounting.
    collected_dir = os.path.join(os.path.dirname(autosave), "collected")
    for p in complete_files(autosave, 1) + complete_files(autosave, 2):
        shutil.copy(p, collected_dir)
    for name in os.listdir(stash):  # hidden under the mount now; their copies were kept
        shutil.copy(os.path.join(stash, name), collected_dir)
    return autosave


def missing_dialog_folder(c, journal, workdir):
    """A name typed into the save dialog inside a folder that does not exist."""
    c.open_furnace(3)
    c.open_inner("data")
    c.click_control("save")
    target = os.path.join(workdir, "no-such-folder", "run.txt")
    c.save_dialog(target)
    box = one_box_while(c, journal, 3, 1, "a dialog name in a missing folder", "error")
    c.shot("dialog_missing_folder")
    z.check(not os.path.exists(os.path.dirname(target)), "the export made the missing folder")
    c.dismiss_box(box)
    z.wait_until(lambda: not c.message_boxes(), 10, 0.05, "the box to close")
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
        journal = c.journal()
        c.open_inner("data")
        c.set_threshold("1")
        first = wait_files(autosave, 1, [], 20, "the first file as an unprivileged user")
        os.chmod(autosave, 0o555)
        if os.getuid() != 0 and os.access(autosave, os.W_OK):
            z.log("SKIP: read-only case, the folder stays writable for this user")
            return
        one_box_while(c, journal, 1, 3, "a read-only AutoSave folder", "notice")
        c.shot("autosave_read_only")
        z.check(complete_files(autosave, 1) == first, "a file was written into a read-only folder")
        behind = len(journal.unsettled_rows(1))
        os.chmod(autosave, 0o755)
        fresh = wait_files(autosave, 1, first, 20, "the file once AutoSave is writable again")
        sheet = journal.check_automatic_file(1, z.read_xls(fresh[0]), "AutoSave writable again")
        z.check(len(sheet.rows) >= behind, "kept rows lost: %d rows, %d were kept" % (len(sheet.rows), behind))
        journal.wait_rows(1, 1, journal.mark())  # the export over, its notice told
        total = journal.check_automatic_files(1, lambda: complete_files(autosave, 1), "read-only case")
        dismiss_all(c)
        code = c.close()
        z.check(code == 0, "exit code %s" % code)
        z.log("ok: read-only AutoSave: one notice, %d kept rows written after chmod 755, %d rows in all" % (
            len(sheet.rows), total))
    finally:
        c.shot("last")
        c.kill()


if __name__ == "__main__":
    z.main_guard(lambda: main(os.path.realpath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else "artifacts"))
