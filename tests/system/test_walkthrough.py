#!/usr/bin/python3
"""An operator's walk through the console in a real window, by X input only:
tabs and caption, inner pages, the interval box (stop and a new interval),
CLEAR, the stopwatch, an auto-save threshold with the file it produces, a
manual export through the save dialog, furnace 1's chart bitmap, the
auto-save menu, and the close request. Evidence comes from the caption,
files on disk and screenshots (left in the artifacts folder).

usage: test_walkthrough.py <program> <artifacts>"""

import os
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

LIME, GREEN = (0, 255, 0), (0, 128, 0)


def sheet_times(sheet):
    return [z.label_time(label) for label in sheet.labels]


def wait_new_files(folder, furnace, known, timeout, count=1):
    """Waits until `count` automatic files of the furnace beyond `known` exist
    and can be read in full; returns them, oldest first."""
    def ready():
        fresh = [p for p in z.autosave_files(folder, furnace) if p not in known]
        if len(fresh) < count:
            return None
        sheets = [z.read_xls(p) for p in fresh]
        return sheets if all(s.complete for s in sheets) else None
    return z.wait_until(ready, timeout, 0.2, "%d new automatic file(s) of furnace %d" % (count, furnace))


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

    # Tabs: every furnace tab, clicked, puts its caption into the title.
    for furnace in (2, 3, 4, 1):
        c.open_furnace(furnace)
        z.log("ok: tab %d -> caption %r" % (furnace, c.title()))

    # Inner pages: DATA VIEW shows the rows, CHART again, then DATA VIEW to work in.
    c.open_inner("data")
    time.sleep(1.2)
    c.shot("data_view")
    c.open_inner("chart")
    time.sleep(0.8)
    c.shot("chart")
    c.open_inner("data")
    time.sleep(0.5)

    stopwatch(c)

    # A small threshold on furnace 1 (AutoSave checked at start): the rows
    # logged so far go out at once, then a file every threshold+1 rows.
    c.set_threshold("5")
    first, second = wait_new_files(autosave, 1, [], 30, count=2)
    for sheet in (first, second):
        z.check_rows(sheet)
    z.check(len(first.rows) >= 6, "first file after threshold 5 holds %d rows" % len(first.rows))
    z.check(len(second.rows) == 6, "a file at threshold 5 holds %d rows, not 6" % len(second.rows))
    gap = sheet_times(second)[0] - sheet_times(first)[-1]
    z.check(0 <= gap <= 3, "rows missing between two automatic files: %d s gap" % gap)
    z.log("ok: threshold 5 -> %s (%d rows), %s (6 rows), gap %d s" % (
        os.path.basename(first.path), len(first.rows), os.path.basename(second.path), gap))
    c.shot("autosave_threshold_5")

    # CLEAR, a few rows after a file: the rows between that file and the click
    # never reach a file, and the next file starts after the click.
    known = z.autosave_files(autosave, 1)
    last_known = wait_new_files(autosave, 1, known, 20)[0]
    time.sleep(3.2)
    cleared_at = time.time()
    c.click(*c.bottom_point("clear"))
    c.shot("after_clear")
    after_clear = wait_new_files(autosave, 1, known + [last_known.path], 30)[0]
    times = sheet_times(after_clear)
    z.check(len(after_clear.rows) == 6, "file after CLEAR holds %d rows" % len(after_clear.rows))
    z.check(times[0] >= int(cleared_at) - 1,
            "file after CLEAR starts at %s, before the click" % after_clear.labels[0])
    z.check(times[0] - sheet_times(last_known)[-1] >= 3,
            "CLEAR did not empty the log: no gap before %s" % after_clear.labels[0])
    z.log("ok: CLEAR emptied the log (next file starts %s)" % after_clear.labels[0])

    # "stop": no more rows, so no more files; the data view stands still.
    c.pick_interval(5)
    stop_picked_at = time.time()
    time.sleep(1.5)  # an export already due may still land
    stopped_files = z.autosave_files(autosave, 1)
    shot_a = c.shot("stopped_a")
    time.sleep(3)
    shot_b = c.shot("stopped_b")
    z.check(c.crop_page(shot_a, *z.LIST_BOX) == c.crop_page(shot_b, *z.LIST_BOX),
            "the data view changed while furnace 1 was stopped")
    time.sleep(8)
    z.check(z.autosave_files(autosave, 1) == stopped_files,
            "an automatic file appeared while furnace 1 was stopped")
    z.log("ok: 'stop' stopped furnace 1 (no file for 12 s at threshold 5, view unchanged)")

    # "10 sec", threshold 0: the next tick, about 10 s on, exports the kept rows
    # together with its own; the row it adds lies 10 s after the kept ones.
    last_before = z.read_xls(stopped_files[-1])
    c.pick_interval(0)
    picked_at = time.time()
    c.set_threshold("0")
    resumed = wait_new_files(autosave, 1, stopped_files, 40)[0]
    times = sheet_times(resumed)
    z.check(times[-1] - picked_at >= 8, "first tick after '10 sec' came after %.1f s" % (times[-1] - picked_at))
    # All but the newest row were kept from before the stop; they must follow
    # the last file without a gap. With none kept, the stop came right after
    # that file's last row.
    kept_times = times[:-1]
    last_saved = sheet_times(last_before)[-1]
    if kept_times:
        z.check(kept_times[0] - last_saved <= 3, "rows logged before 'stop' were lost")
    else:
        z.check(stop_picked_at - last_saved <= 3.5, "rows logged before 'stop' were lost")
    z.check(all(b - a <= 2 for a, b in zip(times[:-2], times[1:-1])), "kept rows not consecutive")
    z.log("ok: '10 sec' resumed sampling: %d rows, the last %.0f s after the pick" % (
        len(resumed.rows), times[-1] - picked_at))
    c.set_threshold("3000")

    manual_export(c, workdir)
    chart_bitmap(c, workdir)
    autosave_menu(c, autosave)

    c.open_furnace(1)
    c.shot("before_close")
    code = c.close()
    z.check(code == 0, "exit code %s after the close request" % code)
    z.log("ok: closed by the window manager, exit code 0")


def stopwatch(c):
    """Start, stop and reset furnace 1's stopwatch; the digits count in lime
    while running, stand still in green when stopped, and read 00 after reset."""
    box = z.STOPWATCH_BOX
    start_shot = c.shot("stopwatch_start")
    start_pixels = c.crop_page(start_shot, *box)
    z.check(z.count_colour(start_pixels, LIME, 30) == 0, "stopwatch lime before it runs")
    c.click_page(*z.HEADER["timer"])
    time.sleep(3.5)
    running = c.crop_page(c.shot("stopwatch_running"), *box)
    z.check(z.count_colour(running, LIME, 30) > 20, "running stopwatch digits are not lime")
    z.check(running != start_pixels, "running stopwatch still shows its start digits")
    c.click_page(*z.HEADER["timer"])
    time.sleep(0.5)
    stopped_a = c.crop_page(c.shot("stopwatch_stopped"), *box)
    time.sleep(2.2)
    stopped_b = c.crop_page(c.shot("stopwatch_stopped_later"), *box)
    z.check(stopped_a == stopped_b, "stopped stopwatch kept counting")
    z.check(z.count_colour(stopped_a, LIME, 30) == 0 and z.count_colour(stopped_a, GREEN, 30) > 20,
            "stopped stopwatch digits are not green")
    z.check(stopped_a != start_pixels, "stopwatch did not count")
    c.click_page(*z.HEADER["reset"])
    time.sleep(0.6)
    reset = c.crop_page(c.shot("stopwatch_reset"), *box)
    z.check(reset == start_pixels, "reset stopwatch does not show 00 00 00 as at start")
    z.log("ok: stopwatch counted, stopped, reset to 00")


def manual_export(c, workdir):
    """Furnace 3 through the save dialog, name typed with another extension."""
    c.open_furnace(3)
    c.open_inner("data")
    time.sleep(0.5)
    folder = os.path.join(workdir, "manual")
    os.makedirs(folder)
    c.click(*c.bottom_point("save"))
    clicked = time.time()
    c.save_dialog(os.path.join(folder, "furnace3.run.txt"))
    written = os.path.join(folder, "furnace3.run.xls")
    sheet = z.wait_until(lambda: os.path.exists(written) and z.read_xls(written).complete and z.read_xls(written),
                         20, 0.2, written)
    z.check(os.listdir(folder) == ["furnace3.run.xls"], "manual export wrote %s" % os.listdir(folder))
    z.check_rows(sheet)
    times = sheet_times(sheet)
    span = clicked - c.started
    # Furnace 3 logged one row a second from start and never exported before.
    z.check(times[0] - c.started <= 4, "manual export misses the first rows: starts %s" % sheet.labels[0])
    z.check(abs(len(sheet.rows) - span) <= max(4, span * 0.05),
            "manual export holds %d rows after %.0f s of sampling" % (len(sheet.rows), span))
    z.log("ok: manual export %s: %d rows over %.0f s" % (written, len(sheet.rows), span))
    c.shot("manual_export")


def chart_bitmap(c, workdir):
    c.open_furnace(1)
    c.open_inner("chart")
    time.sleep(0.5)
    c.click_page(*z.BMP_BUTTON)
    base = os.path.join(workdir, "trend.xls")
    c.save_dialog(base)
    bitmap = base + ".bmp"
    z.wait_until(lambda: os.path.exists(bitmap) and os.path.getsize(bitmap) > 54, 20, 0.2, bitmap)
    with open(bitmap, "rb") as f:
        header = f.read(54)
    z.check(header[:2] == b"BM", "%s is not a BMP file" % bitmap)
    width, height = struct.unpack_from("<ii", header, 18)
    # The chart fills the CHART page: the page's width, the inner page control
    # (392) less its tab row.
    z.check(990 <= width <= 1008 and 330 <= abs(height) <= 392,
            "bitmap is %dx%d, not the chart's size" % (width, abs(height)))
    z.check(not os.path.exists(base), "the bitmap export also wrote %s" % base)
    z.log("ok: chart bitmap %s, %dx%d" % (bitmap, width, abs(height)))


def autosave_menu(c, autosave):
    """Furnace 2's box starts unchecked while its menu item starts checked: the
    first pick unchecks (no change), the second checks the box, the third
    unchecks it again. Threshold 2 makes the effect show within seconds."""
    c.open_furnace(2)
    c.open_inner("data")
    time.sleep(0.4)
    c.set_threshold("2")
    time.sleep(3)
    z.check(z.autosave_files(autosave, 2) == [], "furnace 2 exported with its AutoSave box unchecked")
    c.autosave_menu(2)
    time.sleep(3)
    z.check(z.autosave_files(autosave, 2) == [], "unchecking menu item 'Furnace 2' started exports")
    c.autosave_menu(2)
    c.shot("autosave_menu_checked")
    files = wait_new_files(autosave, 2, [], 15)
    z.check_rows(files[0])
    c.autosave_menu(2)
    time.sleep(1.5)
    settled = z.autosave_files(autosave, 2)
    time.sleep(5)
    z.check(z.autosave_files(autosave, 2) == settled, "furnace 2 kept exporting after its menu item was unchecked")
    z.log("ok: menu 자동저장 > Furnace 2 switched furnace 2's AutoSave on and off")


if __name__ == "__main__":
    z.main_guard(lambda: main(os.path.realpath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else "artifacts"))
