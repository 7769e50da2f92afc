"""Shared helpers of the real-window tests: a private X display, the console
driven through X input only (xdotool), the operator's view of it (titles,
screenshots) and a reader of the .xls files it writes."""

import datetime
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

TITLE = "ZEL - Furnace Controller"
FURNACE_CAPTION = "  FURNACE %d  "

# Places on a furnace page (relative to the page's top-left corner), taken
# from the page layout: the header strip, the bottom bar of the DATA VIEW
# page and furnace 1's chart button.
HEADER = {"combo": (752, 18), "timer": (796, 17), "reset": (841, 17)}
STOPWATCH_BOX = (868, 1, 998 - 868 + 34, 30)  # HH, MM, SS static texts
# The DATA VIEW page's bottom bar sits just above the inner tabs.
BOTTOM = {"autosave": (390, 621), "threshold": (496, 621), "save": (829, 622), "clear": (933, 622)}
INNER_TABS = {"chart": (34, 651), "data": (121, 651)}
BMP_BUTTON = (949, 598)  # "Save -> Bmp" on furnace 1's chart
LIST_BOX = (2, 295, 990, 300)  # the data view's rows, below its header
MENU_AUTOSAVE = (70, 8)  # window coordinates: the menu bar above the tabs


def log(*parts):
    print(*parts, flush=True)


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, step=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(step)


# ---------------------------------------------------------------- X display


class XSession:
    """Xvfb on a free display number, with openbox so that close requests
    and dialogs behave as on a desktop."""

    def __init__(self, screen="1280x1024"):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen + "x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        check(number.strip(), "Xvfb did not report a display")
        self.display = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.display
        self.wm = None
        wait_until(self._window_manager_up, 60, 0.1, "the window manager")

    def _window_manager_up(self):
        # On a loaded machine openbox may give up on a display it reached too
        # early; it is started again until it answers.
        if self.wm is None or self.wm.poll() is not None:
            self.wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        return subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0

    def stop(self):
        for process in (self.wm, self.xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()


def xdo(*args, check_rc=True):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
    if check_rc and result.returncode != 0:
        raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr.strip()))
    return result.stdout


def visible_windows(name_regex):
    out = xdo("search", "--onlyvisible", "--name", name_regex, check_rc=False)
    return [int(w) for w in out.split()]


def window_name(window):
    return xdo("getwindowname", window, check_rc=False).rstrip("\n")


def window_geometry(window):
    out = xdo("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], capture_output=True)
    return path


def crop_pixels(path, x, y, w, h):
    """RGB bytes of a region of a screenshot (raw, 3 bytes a pixel)."""
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, check=True).stdout
    return out


def count_colour(pixels, rgb, tolerance=40):
    n = 0
    for i in range(0, len(pixels) - 2, 3):
        if (abs(pixels[i] - rgb[0]) <= tolerance and abs(pixels[i + 1] - rgb[1]) <= tolerance
                and abs(pixels[i + 2] - rgb[2]) <= tolerance):
            n += 1
    return n


# ------------------------------------------------------------------ console


class Console:
    """The built program, started in a working directory of its own and
    seen only through its window."""

    def __init__(self, program, workdir, artifacts, runner=(), env=None, tag="console"):
        self.program = program
        self.workdir = workdir
        self.artifacts = artifacts
        self.tag = tag
        os.makedirs(artifacts, exist_ok=True)
        self.logfile = open(os.path.join(artifacts, tag + ".log"), "wb")
        process_env = dict(os.environ)
        process_env.update(env or {})
        self.started = time.time()
        self.process = subprocess.Popen([*runner, program], cwd=workdir, stdout=self.logfile,
                                        stderr=subprocess.STDOUT, env=process_env)
        self.window = wait_until(self._find_main_window, 60, 0.2, "the main window")
        self.page_origin = self._locate_page()
        self.shots = 0

    def _find_main_window(self):
        for window in visible_windows("^" + re.escape(TITLE)):
            try:
                if window_geometry(window)[2] > 900:
                    return window
            except Failure:
                pass
        return None

    # --- where things are

    def _locate_page(self):
        """The furnace page's top-left corner in window coordinates: below the
        18-pixel menu bar, the furnace tabs and the page control's frame (as
        Qt lays them out on this desktop; checked on screenshots)."""
        return (4, 44)

    def absolute_origin(self):
        """The window's client corner on the screen, for cropping screenshots
        (xdotool's geometry is off by the frame under a reparenting WM)."""
        out = subprocess.run(["xwininfo", "-id", str(self.window)], capture_output=True, text=True).stdout
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1))
        return x, y

    def crop_page(self, shot, x, y, w, h):
        ax, ay = self.absolute_origin()
        px, py = self.page_point(x, y)
        return crop_pixels(shot, ax + px, ay + py, w, h)

    def page_point(self, x, y):
        return self.page_origin[0] + x, self.page_origin[1] + y

    def bottom_point(self, name):
        return self.page_point(*BOTTOM[name])

    # --- input

    def click(self, x, y, button=1, repeat=1):
        xdo("mousemove", "--window", self.window, x, y, "click", "--repeat", repeat, "--delay", 80, button)

    def click_page(self, x, y, **kw):
        self.click(*self.page_point(x, y), **kw)

    def key(self, *keys):
        xdo("key", "--clearmodifiers", *keys)

    def type(self, text):
        if text:
            xdo("type", "--delay", 30, "--", text)

    def focus(self):
        xdo("windowactivate", "--sync", self.window, check_rc=False)

    # --- what the operator sees

    def title(self):
        return window_name(self.window)

    def wait_title(self, furnace, timeout=10):
        wanted = TITLE + FURNACE_CAPTION % furnace
        return wait_until(lambda: self.title() == wanted, timeout, 0.05,
                          "caption %r (is %r)" % (wanted, self.title()))

    def message_boxes(self):
        """Open boxes of the application (error and notice boxes, and the
        question on closing), not counting the main window."""
        boxes = visible_windows("^" + re.escape(TITLE) + "( - Notices)?$")
        return [w for w in boxes if w != self.window]

    def other_windows(self):
        """Visible top-level windows of the program other than the main one
        and its message boxes: the save dialog."""
        out = xdo("search", "--onlyvisible", "--pid", self.process.pid, check_rc=False)
        found = []
        for window in map(int, out.split()):
            if window == self.window or window in self.message_boxes():
                continue
            try:
                if window_geometry(window)[2] > 200:
                    found.append(window)
            except Failure:
                pass
        return found

    def shot(self, name):
        self.shots += 1
        return screenshot(os.path.join(self.artifacts, "%s_%02d_%s.png" % (self.tag, self.shots, name)))

    def rss_kib(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def alive(self):
        return self.process.poll() is None

    # --- operator actions

    def open_furnace(self, n, timeout=15):
        """Clicks furnace tab n and waits for the caption to follow."""
        # Tabs sit left to right at the top of the page control; their width
        # follows the caption, about 100 px each.
        self.click(self.tab_x[n - 1], 30)
        self.wait_title(n, timeout)

    tab_x = (50, 150, 251, 352)  # window x of the furnace tabs

    def open_inner(self, which):
        """Inner tabs at the page's bottom: CHART first, DATA VIEW second."""
        self.click_page(*INNER_TABS[which])

    def set_threshold(self, text):
        self.click(*self.bottom_point("threshold"))
        self.key("ctrl+a")
        if text == "":
            self.key("BackSpace")
        else:
            self.type(text)

    def pick_interval(self, item_index):
        """Opens the interval box's list and picks an item with the keys."""
        # The arrow at the box's right end opens the list; the text part
        # would only take the focus.
        self.click_page(752, 18)
        time.sleep(0.8)
        # The open list hangs below the box, one 16-pixel line per item.
        self.click_page(725, 35 + 16 * item_index)

    def autosave_menu(self, furnace):
        """Menu "자동저장", item "Furnace n": toggles that item's check."""
        self.click(*MENU_AUTOSAVE)
        time.sleep(0.6)
        self.click(100, 29 + 22 * (furnace - 1))
        time.sleep(0.3)

    def save_dialog(self, path, timeout=15):
        """Waits for the save dialog, types the full name and confirms."""
        dialog = wait_until(lambda: (self.other_windows() or [None])[0], timeout, 0.1, "the save dialog")
        time.sleep(0.3)
        xdo("windowactivate", "--sync", dialog, check_rc=False)
        # The file-name field has the focus when the dialog opens.
        self.key("ctrl+a")
        self.type(path)
        self.key("Return")
        wait_until(lambda: dialog not in self.other_windows(), timeout, 0.1, "the save dialog to close")

    def dismiss_box(self, box):
        xdo("windowactivate", "--sync", box, check_rc=False)
        self.key("Return")

    def close(self, timeout=20, answer="alt+w"):
        """Asks the window to close as the desktop does. Unsaved rows bring a
        question, answered with `answer`: alt+w closes without saving,
        Return saves them to AutoSave first."""
        subprocess.run(["wmctrl", "-i", "-c", hex(self.window)], check=True)
        deadline = time.monotonic() + timeout
        answered = set()
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise Failure("still running %d s after the close request" % timeout)
            for box in visible_windows("^" + re.escape(TITLE) + "$"):
                if box != self.window and box not in answered:
                    xdo("windowactivate", "--sync", box, check_rc=False)
                    self.key(answer)
                    answered.add(box)
            time.sleep(0.1)
        return self.process.wait()

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


# ----------------------------------------------------------------- .xls files

BOF, EOF, LABEL, NUMBER = 0x0809, 0x000A, 0x0204, 0x0203
EXPECTED_NUMBERS = [760.0, 10.0, 754.0, 900.0, 850.0, 600.0, 300.0]


class Sheet:
    def __init__(self, path, cells, complete):
        self.path = path
        self.cells = cells  # {(row, col): value}
        self.complete = complete
        rows = sorted({r for r, _ in cells if r > 0})
        self.rows = [[cells.get((r, c)) for c in range(8)] for r in rows]

    @property
    def labels(self):
        return [row[0] for row in self.rows]


def read_xls(path):
    """Reads the bare record stream: BOF first, LABEL and NUMBER cells,
    EOF last. A file cut short (no EOF) comes back as incomplete."""
    with open(path, "rb") as f:
        data = f.read()
    cells, pos, seen_bof, complete = {}, 0, False, False
    while pos + 4 <= len(data):
        kind, length = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + length]
        if len(body) < length:
            break
        pos += 4 + length
        if kind == BOF:
            seen_bof = True
        elif kind == LABEL:
            row, col, _xf, n = struct.unpack_from("<HHHH", body)
            cells[(row, col)] = body[8:8 + n].decode("cp949", "replace")
        elif kind == NUMBER:
            row, col, _xf = struct.unpack_from("<HHH", body)
            cells[(row, col)] = struct.unpack_from("<d", body, 6)[0]
        elif kind == EOF:
            complete = pos == len(data)
            break
    if not seen_bof:
        complete = False
    return Sheet(path, cells, complete)


_TIME = re.compile(r"(\d{1,2}):(\d{2}):(\d{2})")
_NUMERIC_DATE = re.compile(r"(\d{1,4})[/.-](\d{1,2})[/.-](\d{1,4})")
_NAMED_DATE = re.compile(r"(\d{1,2}) ([A-Za-z]{3})[a-z]* (\d{2,4})")
_MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"]


def label_time(label):
    """Seconds since the epoch of a date-time label in the locale's short
    date and long time (e.g. "16 Dec 2026 01:13:28 UTC" or "12/16/26 ...")."""
    t = _TIME.search(label)
    check(t, "no time in the date-time label %r" % label)
    h, m, s = map(int, t.groups())
    named = _NAMED_DATE.search(label)
    if named:
        day, month, year = int(named.group(1)), _MONTHS.index(named.group(2).lower()) + 1, int(named.group(3))
        year += 2000 if year < 100 else 0
        return datetime.datetime(year, month, day, h, m, s).timestamp()
    numeric = _NUMERIC_DATE.search(label)
    check(numeric, "no date in the date-time label %r" % label)
    parts = list(map(int, numeric.groups()))
    today = datetime.date.today()
    for day in (today, today - datetime.timedelta(days=1), today + datetime.timedelta(days=1)):
        for y, mo, d in ((parts[0], parts[1], parts[2]), (parts[2], parts[1], parts[0]),
                         (parts[2], parts[0], parts[1])):
            if y in (day.year, day.year % 100) and mo == day.month and d == day.day:
                return datetime.datetime(day.year, mo, d, h, m, s).timestamp()
    raise Failure("cannot place the date of %r" % label)


def check_rows(sheet):
    """Every data row: a date-time label and the seven fixed numbers."""
    check(sheet.complete, "%s is cut short" % sheet.path)
    check(sheet.cells.get((0, 0)), "%s has no title row" % sheet.path)
    for row in sheet.rows:
        check(row[1:] == EXPECTED_NUMBERS, "%s: row %r" % (sheet.path, row))
        label_time(row[0])


def autosave_files(folder, furnace=None):
    if not os.path.isdir(folder):
        return []
    pattern = re.compile(r"^F([1-4])_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_part\d+)?\.xls$")
    names = []
    for name in os.listdir(folder):
        match = pattern.match(name)
        if match and (furnace is None or int(match.group(1)) == furnace):
            names.append(os.path.join(folder, name))
    return sorted(names)


def main_guard(body):
    """Runs a test body; prints FAIL with the reason and exits 1 on failure."""
    try:
        body()
    except Failure as failure:
        log("FAIL:", failure)
        sys.exit(1)
