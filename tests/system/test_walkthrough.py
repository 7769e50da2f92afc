#!/usr/bin/python3
"""An operator's walk through the console in a real window, by X input only:
tabs and caption, inner pages, the stopwatch, an auto-save threshold with the
file it produces, CLEAR, the interval box (stop and a new interval), manual
exports through the save dialog, furnace 1's chart bitmap, the auto-save menu
and the close request. Evidence comes from the caption, the window's pixels,
the console's journal (every row it logs, as it logs it), files on disk and
screenshots (left in the artifacts folder).

How many rows go into each file, and that none is lost between files, is
counted on the hand-moved clock by the widget tests (tst_autosave) and on
the real program by the soak; here each file is matched against the rows
the journal shows were logged.

usage: test_walkthrough.py <program> <artifacts>"""

import os
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

LIME, GREEN = (0, 255, 0), (0, 128, 0)


def main(program, artifacts):
    session = z.XSession()
    workdir = tempfile.mkdtemp(prefix="zel-walk-")
    autosave = os.path.join(workdir, "AutoSave")
    console = z.Console(program, workdir, artifacts, tag="walkthrough")
    try:
        walk(console, workdir, autosave)
    finally:
        console.shot("last")
        console.kill()
        session.stop()


def walk(c, workdir, autosave):
    c.wait_title(1)
    c.shot("start")
    journal = c.journal()

    # Tabs: every furnace tab, clicked, puts its caption into the title.
    for furnace in (2, 3, 4, 1):
        c.open_furnace(furnace)
        z.log("ok: tab %d -> caption %r" % (furnace, c.title()))
    interval_at_start = c.control_pixels("interval_text")  # "10 sec", never touched

    # Inner pages: DATA VIEW shows the rows, CHART again, then DATA VIEW to work in.
    c.open_inner("data")
    c.shot("data_view")
    c.open_inner("chart")
    c.shot("chart")
    c.open_inner("data")
    z.log("ok: inner tabs DATA VIEW and CHART")

    stopwatch(c, journal)
    threshold_file(c, journal, autosave)
    cleared = clear(c, journal, autosave)
    stop(c, journal, autosave)
    manual_export_kept_rows(c, journal, workdir, cleared)
    resumed_at, resumed_mark = resume(c, journal, interval_at_start)

    manual_export(c, workdir)
    chart_bitmap(c, workdir)
    autosave_menu(c, journal, autosave)

    # The pick of "10 sec" a while ago: furnace 1 samples again, 10 s apart.
    rows = journal.wait_rows(1, 1, resumed_mark, 25, "furnace 1's first row after '10 sec'")
    z.check(rows[0].time - resumed_at >= 9.5, "the first row after '10 sec' came %.1f s after the pick" % (
        rows[0].time - resumed_at))
    z.log("ok: '10 sec' resumed sampling, first row %.1f s after the pick" % (rows[0].time - resumed_at))

    c.open_furnace(1)
    c.shot("before_close")
    code = c.close()
    z.check(code == 0, "exit code %s after the close request" % code)
    z.log("ok: closed by the window manager, exit code 0")


def stopwatch(c, journal):
    """Start, stop and reset furnace 1's stopwatch; the digits count in lime
    while running, stand still in green when stopped, and read 00 after reset."""
    start = c.control_pixels("stopwatch")
    z.check(start.count(LIME, 30) == 0, "stopwatch lime before it runs")
    c.click_control("timer")
    lit = z.wait_until(lambda: (lambda p: p.count(LIME, 30) > 20 and p)(c.control_pixels("stopwatch")),
                       10, 0.05, "the started stopwatch in lime")
    z.wait_until(lambda: (lambda p: p.count(LIME, 30) > 20 and p != lit)(c.control_pixels("stopwatch")),
                 10, 0.05, "the stopwatch to count")
    c.shot("stopwatch_running")
    c.click_control("timer")
    stopped = z.wait_until(lambda: (lambda p: p.count(LIME, 30) == 0 and p.count(GREEN, 30) > 20 and p)(
        c.control_pixels("stopwatch")), 10, 0.05, "the stopped stopwatch in green")
    # Two more seconds of the console's own time: a running stopwatch would move.
    journal.wait_rows(2, 3, journal.mark())
    z.check(c.control_pixels("stopwatch") == stopped, "stopped stopwatch kept counting")
    z.check(stopped != start, "stopwatch did not count")
    c.shot("stopwatch_stopped")
    c.click_control("reset")
    z.wait_until(lambda: c.control_pixels("stopwatch") == start, 10, 0.05,
                 "the reset stopwatch to show 00 00 00 as at start")
    z.log("ok: stopwatch counted, stopped, reset to 00")


def threshold_file(c, journal, autosave):
    """A small threshold on furnace 1 (AutoSave checked at start): the rows
    logged so far go out at once, in one file."""
    c.set_threshold("5")
    first = z.wait_new_files(autosave, 1, [], 30)[0]
    z.check_rows(first)
    z.check(len(first.rows) >= 6, "first file after threshold 5 holds %d rows" % len(first.rows))
    z.check_holds(first, journal.rows(1)[:len(first.rows)], "threshold 5")
    # No more automatic files for furnace 1 from here on.
    c.set_threshold("3000")
    z.log("ok: threshold 5 -> %s with all %d rows logged so far" % (os.path.basename(first.path), len(first.rows)))
    c.shot("autosave_threshold_5")


def clear(c, journal, autosave):
    """CLEAR, a few rows after a file: the rows on view are let go, into no
    file. Returns the sequence number of the last row let go."""
    # The file has started the view afresh; wait for three more rows.
    z.wait_until(lambda: len(journal.unsettled_rows(1)) >= 3, 15, 0.05, "three rows of furnace 1 after its file")
    files = z.autosave_files(autosave, 1)
    mark = journal.mark()
    c.click_control("clear")
    settled = z.wait_until(lambda: journal.since(mark, 1, "S"), 10, 0.05, "CLEAR to let furnace 1's rows go")[0]
    let_go = [r for r in journal.unsettled_rows(1, mark) + journal.rows(1, mark) if r.sequence <= settled.sequence]
    z.check(len(let_go) >= 3, "CLEAR let go %d rows" % len(let_go))
    z.check(z.autosave_files(autosave, 1) == files, "CLEAR wrote a file")
    c.shot("after_clear")
    z.log("ok: CLEAR let go %d rows (%s .. %s)" % (len(let_go), let_go[0].label, let_go[-1].label))
    return settled.sequence


def stop(c, journal, autosave):
    """"stop": no more rows, so no more files; the data view stands still,
    while furnace 2 logs three rows."""
    journal.wait_rows(1, 1, journal.mark(), what="a row of furnace 1 after CLEAR")
    files = z.autosave_files(autosave, 1)
    c.pick_interval(5)
    mark = journal.mark()
    view = c.list_pixels()
    journal.wait_rows(2, 3, mark)
    z.check(not journal.rows(1, mark), "furnace 1 logged rows after 'stop': %r" % journal.rows(1, mark))
    z.check(c.list_pixels() == view, "the data view changed while furnace 1 was stopped")
    z.check(z.autosave_files(autosave, 1) == files, "an automatic file appeared while furnace 1 was stopped")
    c.shot("stopped")
    z.log("ok: 'stop' stopped furnace 1 (no row while furnace 2 logged 3, view unchanged)")


def manual_export_kept_rows(c, journal, workdir, cleared_up_to):
    """Furnace 1's rows, kept through the stop, by hand: exactly those logged
    after CLEAR."""
    path = os.path.join(workdir, "kept.xls")
    c.click_control("save")
    c.save_dialog(path)
    sheet = z.wait_until(lambda: z.complete_sheet(path), 20, 0.05, path)
    z.check_rows(sheet)
    kept = [r for r in journal.rows(1) if r.sequence > cleared_up_to]
    z.check(kept, "no rows of furnace 1 after CLEAR")
    z.check_holds(sheet, kept, "rows kept through 'stop'")
    z.log("ok: the %d rows after CLEAR, kept through 'stop', exported by hand" % len(kept))


def resume(c, journal, interval_at_start):
    """'10 sec' picked: the box shows the text it showed at start, and the
    furnace samples again (checked at the end of the walk)."""
    # The pick takes effect after this moment, the first tick 10 s after it.
    picked_at = time.time()
    c.pick_interval(0)
    mark = journal.mark()
    # The box takes the focus with the pick, and shows it by its text
    # cursor; a click on the threshold field takes it away again.
    c.click_control("threshold")
    z.wait_until(lambda: c.control_pixels("interval_text") == interval_at_start, 10, 0.05,
                 "the interval box to show '10 sec' again")
    return picked_at, mark


def manual_export(c, workdir):
    """Furnace 3 through the save dialog, name typed with another extension."""
    c.open_furnace(3)
    c.open_inner("data")
    folder = os.path.join(workdir, "manual")
    os.makedirs(folder)
    journal = c.journal()
    logged = len(journal.rows(3))
    c.click_control("save")
    c.save_dialog(os.path.join(folder, "furnace3.run.txt"))
    written = os.path.join(folder, "furnace3.run.xls")
    sheet = z.wait_until(lambda: z.complete_sheet(written), 20, 0.05, written)
    z.check(os.listdir(folder) == ["furnace3.run.xls"], "manual export wrote %s" % os.listdir(folder))
    z.check_rows(sheet)
    # Furnace 3 logged one row a second from start and never exported before.
    rows = journal.rows(3)
    z.check_holds(sheet, rows[:len(sheet.rows)], "furnace 3 by hand")
    z.check(len(sheet.rows) >= logged, "manual export holds %d rows, %d were logged before the click" % (
        len(sheet.rows), logged))
    z.log("ok: manual export %s: %d rows, every row since start" % (written, len(sheet.rows)))
    c.shot("manual_export")


def chart_bitmap(c, workdir):
    c.open_furnace(1)
    c.open_inner("chart")
    c.click_control("bmp")
    base = os.path.join(workdir, "trend.xls")
    c.save_dialog(base)
    bitmap = base + ".bmp"
    z.wait_until(lambda: os.path.exists(bitmap) and os.path.getsize(bitmap) > 54, 20, 0.05, bitmap)
    with open(bitmap, "rb") as f:
        header = f.read(54)
    z.check(header[:2] == b"BM", "%s is not a BMP file" % bitmap)
    width, height = struct.unpack_from("<ii", header, 18)
    # The chart fills the CHART page: the page's width, the inner page control
    # less its tab row.
    z.check(990 <= width <= 1012 and 330 <= abs(height) <= z.INNER_TABS_HEIGHT,
            "bitmap is %dx%d, not the chart's size" % (width, abs(height)))
    z.check(not os.path.exists(base), "the bitmap export also wrote %s" % base)
    z.log("ok: chart bitmap %s, %dx%d" % (bitmap, width, abs(height)))


def autosave_menu(c, journal, autosave):
    """Furnace 2's box starts unchecked while its menu item starts checked: the
    first pick unchecks (no change), the second checks the box, the third
    unchecks it again. Threshold 2: three rows would make a file."""
    c.open_furnace(2)
    c.open_inner("data")
    unchecked = c.control_pixels("autosave")
    c.set_threshold("2")
    journal.wait_rows(2, 3, journal.mark())
    z.check(z.autosave_files(autosave, 2) == [], "furnace 2 exported with its AutoSave box unchecked")

    c.autosave_menu(2)
    journal.wait_rows(2, 3, journal.mark())
    z.check(c.control_pixels("autosave") == unchecked, "unchecking menu item 'Furnace 2' checked the box")
    z.check(z.autosave_files(autosave, 2) == [], "unchecking menu item 'Furnace 2' started exports")

    c.autosave_menu(2)
    z.wait_until(lambda: c.control_pixels("autosave") != unchecked, 10, 0.05, "furnace 2's box to be checked")
    c.shot("autosave_menu_checked")
    first = z.wait_new_files(autosave, 2, [], 15)[0]
    z.check_rows(first)
    z.check_holds(first, journal.rows(2)[:len(first.rows)], "furnace 2's first automatic file")

    c.autosave_menu(2)
    z.wait_until(lambda: c.control_pixels("autosave") == unchecked, 10, 0.05, "furnace 2's box to be unchecked")
    mark = journal.mark()
    # An export the last tick before the pick asked for may still be written.
    last = journal.last(2)
    due = 1 if last is not None and last.kind == "R" and last.number >= 2 else 0
    files = z.autosave_files(autosave, 2)
    journal.wait_rows(2, 4, mark)
    fresh = [p for p in z.autosave_files(autosave, 2) if p not in files]
    z.check(len(fresh) <= due, "furnace 2 kept exporting after its menu item was unchecked: %s" % fresh)
    z.log("ok: menu 자동저장 > Furnace 2 switched furnace 2's AutoSave on and off")


if __name__ == "__main__":
    z.main_guard(lambda: main(os.path.realpath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else "artifacts"))
