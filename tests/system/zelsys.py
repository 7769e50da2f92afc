"""Shared helpers of the real-window tests: a private X display, the console
driven through X input only (xdotool), the operator's view of it (titles,
pixels read back from X, screenshots), its row journal and a reader of the
.xls files it writes.

Nothing here waits for a fixed time: every wait is for something that must
become true (a caption, a window, a pixel, a journal record, a file), with a
deadline. Click positions come from the window as X reports it and as it is
drawn, plus the offsets of the layout tables (src/ui/furnace/FurnaceLayout.cpp)."""

import datetime
import glob
import os
import re
import signal
import struct
import subprocess
import sys
import time

from Xlib import X, display, error as xerror

TITLE = "ZEL - Furnace Controller"
FURNACE_CAPTION = "  FURNACE %d  "

# --------------------------------------------------------------- the layout
# Offsets from the layout tables, on a page of the design size. Controls of
# the header strip follow the page's right edge, those of the data view's
# bottom bar its left or right edge, "Save -> Bmp" the chart's top-left.
PAGE_DESIGN = (1008, 664)
INNER_PAGE_WIDTH = 1000
INNER_TABS_HEIGHT = 392
BOTTOM_BAR_HEIGHT = 37
STATUS_BAR_HEIGHT = 22
PAGE_CONTROL_HEIGHT = 692  # the furnace tabs and their pages, above the status bar
CLIENT_BELOW_MENU = PAGE_CONTROL_HEIGHT + STATUS_BAR_HEIGHT  # the client area under the menu bar
CONTROLS = {  # name: (x, y, w, h, host, anchored to the right)
    "interval": (695, 8, 65, 21, "page", True),
    "interval_text": (697, 10, 40, 17, "page", True),  # the box less its frame and arrow
    "timer": (773, 5, 46, 25, "page", True),
    "reset": (821, 5, 41, 25, "page", True),
    "stopwatch": (868, 1, 998 - 868, 29, "page", True),  # HH, MM and SS
    "autosave": (384, 11, 73, 17, "bar", False),
    "threshold": (464, 8, 65, 21, "bar", False),
    "save": (775, 8, 95, 25, "bar", True),
    "clear": (882, 8, 89, 25, "bar", True),
    "bmp": (909, 312, 84, 25, "chart", False),
}
INTERVAL_ITEMS = 6  # 10 sec, 30 sec, 01 min, 05 min, 10 min, stop
AUTOSAVE_ITEMS = 4  # Furnace 1 .. Furnace 4
APP_WORKSPACE = (171, 171, 171)  # the fill of an unselected tab
INACTIVE_TAB_INSET = 2  # an unselected tab's rectangle, inset at top and bottom

# Page-relative places of furnace 1 at the design size, for callers that crop
# screenshots by the page: the stopwatch digits and the data view's rows.
STOPWATCH_BOX = CONTROLS["stopwatch"][:4]
LIST_BOX = (2, 295, 990, 300)


def log(*parts):
    print(*parts, flush=True)


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, step=0.1, what="condition"):
    """Polls `predicate` until it returns something true, which is returned;
    fails once `timeout` seconds have passed."""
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
        _drop_connection()
        for process in (self.wm, self.xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()


_connection = {}


def xconn():
    """A connection of our own to the current display, for reading state."""
    name = os.environ["DISPLAY"]
    if name not in _connection:
        _drop_connection()
        _connection[name] = display.Display(name)
    return _connection[name]


def _drop_connection():
    for conn in _connection.values():
        try:
            conn.close()
        except Exception:  # the display may be gone already
            pass
    _connection.clear()


def _atom(name):
    return xconn().intern_atom(name)


def xwindow(window):
    return xconn().create_resource_object("window", window)


def xdo(*args, check_rc=True):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
    if check_rc and result.returncode != 0:
        raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr.strip()))
    return result.stdout


def visible_windows(name_regex):
    out = xdo("search", "--onlyvisible", "--name", name_regex, check_rc=False)
    return [int(w) for w in out.split()]


def window_name(window):
    try:
        prop = xwindow(window).get_full_property(_atom("_NET_WM_NAME"), _atom("UTF8_STRING"))
    except xerror.XError:
        return ""
    value = prop.value if prop else b""
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


def window_geometry(window):
    out = xdo("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def client_size(window):
    geometry = xwindow(window).get_geometry()
    return geometry.width, geometry.height


def absolute_origin(window):
    """The window's top-left corner on the screen."""
    root = xconn().screen().root
    place = root.translate_coords(xwindow(window), 0, 0)
    return place.x, place.y


def viewable(window):
    try:
        return xwindow(window).get_attributes().map_state == X.IsViewable
    except xerror.XError:
        return False


def popups_of(pid):
    """The process's open pop-up windows (lists, menus): mapped top-level
    windows that bypass the window manager."""
    found = []
    for child in xconn().screen().root.query_tree().children:
        try:
            attributes = child.get_attributes()
            if not attributes.override_redirect or attributes.map_state != X.IsViewable:
                continue
            owner = child.get_full_property(_atom("_NET_WM_PID"), X.AnyPropertyType)
        except xerror.XError:
            continue
        if owner and owner.value and int(owner.value[0]) == pid:
            found.append(child.id)
    return found


def focused_within(window):
    """True when the X input focus is on the window or one of its children."""
    focus = xconn().get_input_focus().focus
    while focus and not isinstance(focus, int):
        if focus.id == window:
            return True
        try:
            parent = focus.query_tree().parent
        except xerror.XError:
            return False
        if not parent or parent.id == focus.id:
            return False
        focus = parent
    return False


def stacking():
    """Client windows bottom to top, as the window manager stacks them."""
    prop = xconn().screen().root.get_full_property(_atom("_NET_CLIENT_LIST_STACKING"), X.AnyPropertyType)
    return list(prop.value) if prop else []


class Pixels:
    """A rectangle of a window's pixels as X has them (4 bytes a pixel)."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, bytes(data)
        check(len(self.data) == width * height * 4, "unexpected pixel format from the X server")

    def rgb(self, x, y):
        i = (y * self.width + x) * 4
        return self.data[i + 2], self.data[i + 1], self.data[i]

    def count(self, rgb, tolerance=40):
        n = 0
        for y in range(self.height):
            for x in range(self.width):
                if near(self.rgb(x, y), rgb, tolerance):
                    n += 1
        return n

    def __eq__(self, other):
        return isinstance(other, Pixels) and (self.width, self.height, self.data) == (
            other.width, other.height, other.data)

    def __ne__(self, other):
        return not self == other


def near(a, b, tolerance=0):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def grab(window, x, y, w, h):
    image = xwindow(window).get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
    return Pixels(w, h, image.data)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], capture_output=True)
    return path


def crop_pixels(path, x, y, w, h):
    """RGB bytes of a region of a screenshot (raw, 3 bytes a pixel)."""
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, check=True).stdout
    return out


def count_colour(pixels, rgb, tolerance=40):
    if isinstance(pixels, Pixels):
        return pixels.count(rgb, tolerance)
    n = 0
    for i in range(0, len(pixels) - 2, 3):
        if (abs(pixels[i] - rgb[0]) <= tolerance and abs(pixels[i + 1] - rgb[1]) <= tolerance
                and abs(pixels[i + 2] - rgb[2]) <= tolerance):
            n += 1
    return n


def _runs(values):
    """Runs of consecutive integers in a sorted list, as [first, last]."""
    runs = []
    for v in values:
        if runs and v == runs[-1][1] + 1:
            runs[-1][1] = v
        else:
            runs.append([v, v])
    return runs


# ------------------------------------------------------------------- layout


class Layout:
    """Where the controls are in the window, in window coordinates. Read
    from the window itself: its size from X, and from its pixels the menu
    titles, the furnace tabs (unselected ones are filled in the workspace
    grey), the page's frame and, per furnace, the inner tabs under the
    data view. The rest are the layout tables' offsets from those."""

    def __init__(self, window):
        self.window = window
        self.width, self.height = client_size(window)
        self.menu_height = self.height - CLIENT_BELOW_MENU
        check(0 < self.menu_height < 60, "window of %dx%d: not its design size" % (self.width, self.height))
        top = grab(window, 0, 0, self.width, self.menu_height + 60)
        self._measure_tabs(top)
        self._measure_frame(top)
        self._measure_menu(top)
        self.inner = {}

    def _measure_tabs(self, shot):
        # With furnace 1 selected, tabs 2 to 4 are one grey band of three
        # equal tabs; tab 1 lies to its left.
        for y in range(self.menu_height, shot.height):
            band = [x for x in range(self.width) if shot.rgb(x, y) == APP_WORKSPACE]
            runs = [r for r in _runs(band) if r[1] - r[0] >= 60]
            if runs:
                break
        else:
            raise Failure("no unselected furnace tab in the window")
        left, right = runs[0]
        grey_top = y
        grey_bottom = y
        while grey_bottom + 1 < shot.height and shot.rgb(left + 1, grey_bottom + 1) == APP_WORKSPACE:
            grey_bottom += 1
        tab = (right - left + 1) / 3.0
        self.tab_centres = [left - tab / 2 + tab * i for i in range(4)]
        check(self.tab_centres[0] > 0, "furnace 1's tab is not left of the others")
        # A spot of each tab's fill above its text: grey unless selected.
        self.tab_probes = [(int(left - tab + tab * i) + 3, grey_top + 1) for i in range(4)]
        # Unselected tabs are inset at the top and filled down over the
        # page's frame: the page starts right under the grey.
        self.tab_y = (grey_top + grey_bottom - INACTIVE_TAB_INSET) // 2
        self.page_top = grey_bottom + 1

    def _measure_frame(self, shot):
        # The page control's frame is a bright line either side of the page.
        y = self.page_top + 10
        bright = [x for x in range(self.width) if min(shot.rgb(x, y)) >= 240]
        left = [x for x in bright if x < 10]
        right = [x for x in bright if x >= self.width - 10]
        check(left and right, "no page frame in row %d" % y)
        self.frame = left[0] + 1
        self.page_left = self.frame
        self.page_right = right[-1]  # exclusive
        self.page_bottom = self.height - STATUS_BAR_HEIGHT - self.frame
        check(self.page_right - self.page_left >= PAGE_DESIGN[0] and
              self.page_bottom - self.page_top >= PAGE_DESIGN[1],
              "page of %dx%d, smaller than the layout's" % (self.page_right - self.page_left,
                                                             self.page_bottom - self.page_top))

    def _measure_menu(self, shot):
        # Menu titles are dark text on the light bar; the two widest gaps
        # between text columns part the three titles.
        ink = [x for x in range(self.width)
               if any(max(shot.rgb(x, y)) < 160 for y in range(2, self.menu_height - 2))]
        runs = _runs(ink)
        check(len(runs) >= 3, "menu titles not found")
        gaps = sorted(range(1, len(runs)), key=lambda i: runs[i][0] - runs[i - 1][1], reverse=True)
        cuts = sorted(gaps[:2])
        titles = [(runs[0][0], runs[cuts[0] - 1][1]), (runs[cuts[0]][0], runs[cuts[1] - 1][1]),
                  (runs[cuts[1]][0], runs[-1][1])]
        self.menu_centres = [(a + b) // 2 for a, b in titles]
        self.menu_y = self.menu_height // 2

    # --- inner tabs, per furnace

    def measure_inner(self, furnace):
        """Measures the open furnace's inner tabs while CHART is selected
        (as every furnace starts): DATA VIEW is then the grey tab."""
        top = self.page_bottom - 40
        shot = grab(self.window, 0, top, self.width, self.page_bottom - top)
        rows = []
        for y in range(shot.height):
            band = [x for x in range(self.width) if shot.rgb(x, y) == APP_WORKSPACE]
            runs = [r for r in _runs(band) if r[1] - r[0] >= 30]
            if runs:
                rows.append((y, runs[0]))
        check(rows, "furnace %d: no unselected inner tab" % furnace)
        data_left, data_right = rows[0][1]
        check(data_left - self.page_left > 20, "furnace %d: CHART is not the selected inner tab" % furnace)
        grey_top, grey_bottom = top + rows[0][0], top + rows[-1][0]
        tabs_y = (grey_top + grey_bottom) // 2
        self.inner[furnace] = {
            "chart": ((self.page_left + data_left) // 2, tabs_y),
            "data": ((data_left + data_right) // 2, tabs_y),
            # a spot of each tab's fill above its text
            "probe": {"chart": (self.page_left + 4, grey_top + 1), "data": (data_left + 2, grey_top + 1)},
            # the inner pages end where the tabs' rectangles begin
            "pages_bottom": grey_top - INACTIVE_TAB_INSET,
        }
        return self.inner[furnace]

    # --- places

    def control_rect(self, name, furnace):
        x, y, w, h, host, right = CONTROLS[name]
        inner_left = self.page_left + self.frame
        inner_right = self.page_right - self.frame
        if host == "page":
            left = self.page_right - (PAGE_DESIGN[0] - x) if right else self.page_left + x
            return left, self.page_top + y, w, h
        if host == "bar":
            bar_top = self.inner[furnace]["pages_bottom"] - BOTTOM_BAR_HEIGHT
            left = inner_right - (INNER_PAGE_WIDTH - x) if right else inner_left + x
            return left, bar_top + y, w, h
        # on the chart, which fills the inner page under the inner tabs' top frame
        chart_top = self.page_bottom - INNER_TABS_HEIGHT + self.frame
        return inner_left + x, chart_top + y, w, h

    def centre(self, name, furnace):
        x, y, w, h = self.control_rect(name, furnace)
        return x + w // 2, y + h // 2

    def list_rect(self, furnace):
        """The data view's rows, below its header and above the bottom bar."""
        bottom = self.inner[furnace]["pages_bottom"] - BOTTOM_BAR_HEIGHT
        top = self.page_bottom - INNER_TABS_HEIGHT + self.frame + 25
        return self.page_left + self.frame, top, INNER_PAGE_WIDTH - 10, bottom - top - 2


# ------------------------------------------------------------------ journal

JOURNAL_HEADER = b"ZELJRN1\n"
JOURNAL_FOLDER = "temp"  # below the working folder
JOURNAL_SUFFIX = ".journal"
_EPOCH_OF_DAYS = datetime.datetime(1899, 12, 30)


class Row:
    kind = "R"

    def __init__(self, furnace, sequence, number, logged_days, texts):
        self.furnace, self.sequence, self.number, self.texts = furnace, sequence, number, texts
        self.time = (_EPOCH_OF_DAYS + datetime.timedelta(days=logged_days)).timestamp()
        self.label = texts[0]

    def __repr__(self):
        return "Row(F%d #%d %s)" % (self.furnace, self.number, self.label)


class Settled:
    kind = "S"

    def __init__(self, furnace, sequence):
        self.furnace, self.sequence = furnace, sequence

    def __repr__(self):
        return "Settled(F%d up to %d)" % (self.furnace, self.sequence)


class Export:
    kind = "E"

    def __init__(self, furnace, sequence):
        self.furnace, self.sequence = furnace, sequence

    def __repr__(self):
        return "Export(F%d up to %d)" % (self.furnace, self.sequence)


class Journal:
    """The console's own record of every row it logs ('R'), of every export
    about to name its files ('E') and of every time a furnace's rows went into
    a file or were cleared ('S'), written through to the system before the
    tick returns: the test's clock of the console. The console rewrites the
    file with only its unsaved rows now and then; this reader keeps the whole
    history, taking from a rewritten file only what it had not seen."""

    def __init__(self, path):
        self.path = path
        self.records = []
        self._offset = len(JOURNAL_HEADER)
        self._inode = None
        self._rows_seen = set()
        self.read()

    def read(self):
        try:
            with open(self.path, "rb") as f:
                inode = os.fstat(f.fileno()).st_ino
                if self._inode is not None and inode != self._inode:
                    self._offset = len(JOURNAL_HEADER)
                self._inode = inode
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:  # a clean close removes it; what was read stays
            return self.records
        pos = 0
        while pos + 2 <= len(data):
            (length,) = struct.unpack_from("<H", data, pos)
            if pos + 2 + length + 2 > len(data):
                break
            payload = data[pos + 2:pos + 2 + length]
            pos += 2 + length + 2
            record = self._parse(payload)
            if record.kind == "R":
                if (record.furnace, record.sequence) in self._rows_seen:
                    continue
                self._rows_seen.add((record.furnace, record.sequence))
            self.records.append(record)
        self._offset += pos
        return self.records

    @staticmethod
    def _parse(payload):
        if payload[:1] == b"S":
            furnace, sequence = struct.unpack_from("<BI", payload, 1)
            return Settled(furnace, sequence)
        if payload[:1] == b"E":
            furnace, sequence = struct.unpack_from("<BI", payload, 1)
            return Export(furnace, sequence)
        furnace, sequence, number, days = struct.unpack_from("<BIid", payload, 1)
        pos, texts = 1 + 1 + 4 + 4 + 8, []
        for _ in range(8):
            (n,) = struct.unpack_from("<H", payload, pos)
            texts.append(payload[pos + 2:pos + 2 + n].decode("utf-8", "replace"))
            pos += 2 + n
        return Row(furnace, sequence, number, days, texts)

    def mark(self):
        """A place in the journal: what is logged later lies beyond it."""
        return len(self.read())

    def since(self, mark, furnace=None, kind=None):
        self.read()
        return [r for r in self.records[mark:]
                if (furnace is None or r.furnace == furnace) and (kind is None or r.kind == kind)]

    def rows(self, furnace, since=0):
        return self.since(since, furnace, "R")

    def last(self, furnace):
        self.read()
        for record in reversed(self.records):
            if record.furnace == furnace and record.kind != "E":
                return record
        return None

    def unsettled_rows(self, furnace, upto=None):
        """Rows of the furnace logged after its last settle record (before
        `upto`, a mark): those not yet in any file."""
        self.read()
        records = self.records[:upto] if upto is not None else self.records
        rows = []
        for record in records:
            if record.furnace != furnace:
                continue
            if record.kind == "S":
                rows = [r for r in rows if r.sequence > record.sequence]
            elif record.kind == "R":
                rows.append(record)
        return rows

    def segments(self, furnace):
        """The furnace's rows split where it settled them: each automatic
        file, and each CLEAR, takes exactly one segment, in order."""
        self.read()
        segments, current, settled = [], [], 0
        for record in self.records:
            if record.furnace != furnace:
                continue
            if record.kind == "R":
                current.append(record)
            elif record.kind == "S" and record.sequence > settled:
                segments.append([r for r in current if r.sequence <= record.sequence])
                current = [r for r in current if r.sequence > record.sequence]
                settled = record.sequence
        return segments

    def wait_segment(self, furnace, first_label, timeout=10):
        """The settled segment that starts with the row labelled so."""
        return wait_until(lambda: next((s for s in self.segments(furnace) if s and s[0].label == first_label), None),
                          timeout, 0.05, "furnace %d's rows from %s to be settled" % (furnace, first_label))

    def check_automatic_file(self, furnace, sheet, what):
        """An automatic file holds exactly the rows logged since the previous
        file (or CLEAR) up to the export, none lost, none twice."""
        check_rows(sheet)
        check(sheet.rows, "%s: %s holds no rows" % (what, sheet.path))
        check_holds(sheet, self.wait_segment(furnace, sheet.labels[0]), what)
        return sheet

    def check_automatic_files(self, furnace, list_paths, what):
        """The furnace's automatic files (as `list_paths` lists them, complete
        ones), in order, hold every row it logged up to its last file, each
        once: file by file its settled segments. Returns the number of rows."""
        def matched():
            segments = [s for s in self.segments(furnace) if s]
            # A copy may sit in another folder.
            by_name = {os.path.basename(p): p for p in list_paths()}
            sheets = [read_xls(by_name[name]) for name in sorted(by_name)]
            return len(sheets) == len(segments) and (sheets, segments)
        # A file just written is settled in the journal a moment later.
        sheets, segments = wait_until(matched, 10, 0.05, "%s: as many files as settled runs of rows" % what)
        for sheet, segment in zip(sheets, segments):
            check_rows(sheet)
            check_holds(sheet, segment, what)
        return sum(len(segment) for segment in segments)

    def wait_rows(self, furnace, count, since, timeout=None, what=None):
        """Waits until the furnace has logged `count` rows beyond `since`."""
        return wait_until(lambda: len(self.rows(furnace, since)) >= count and self.rows(furnace, since),
                          timeout or count * 2 + 15, 0.05,
                          what or "%d row(s) of furnace %d" % (count, furnace))


def journal_files(workdir):
    """Every console's journal in the working folder, left over or live."""
    return glob.glob(os.path.join(workdir, JOURNAL_FOLDER, "*" + JOURNAL_SUFFIX))


# ------------------------------------------------------------------ console


class Console:
    """The built program, started in a working directory of its own and
    seen only through its window, its files and its journal."""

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
        self.window = wait_until(self._find_main_window, 60, 0.05, "the main window")
        self._layout = None
        self._journal = None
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

    @property
    def layout(self):
        """Measured once the tabs have been drawn (the caption then names
        furnace 1) and the page's frame shows."""
        if self._layout is None:
            self.wait_caption(1, 30)

            def measured():
                try:
                    return Layout(self.window)
                except Failure:
                    return None
            self._layout = wait_until(measured, 30, 0.1, "the window to be drawn")
        return self._layout

    @property
    def page_origin(self):
        return self.layout.page_left, self.layout.page_top

    def absolute_origin(self):
        """The window's client corner on the screen, for cropping screenshots."""
        return absolute_origin(self.window)

    def page_point(self, x, y):
        return self.page_origin[0] + x, self.page_origin[1] + y

    def crop_page(self, shot, x, y, w, h):
        ax, ay = self.absolute_origin()
        px, py = self.page_point(x, y)
        return crop_pixels(shot, ax + px, ay + py, w, h)

    def selected_tab(self):
        """The furnace whose tab is drawn selected, or None while the tab row
        shows no single one. The caption is set as each tab is drawn, so it
        names other furnaces for a moment whenever the row is repainted: the
        tabs' own fill says which is selected."""
        probes = self.layout.tab_probes
        left, y = probes[0]
        row = self.pixels(left, y, probes[-1][0] - left + 1, 1)
        unselected = [row.rgb(x - left, 0) == APP_WORKSPACE for x, _ in probes]
        return unselected.index(False) + 1 if unselected.count(False) == 1 else None

    def furnace(self):
        """The furnace whose page is shown."""
        return wait_until(self.selected_tab, 10, 0.02, "a selected furnace tab")

    def inner_tabs(self, furnace=None):
        furnace = furnace or self.furnace()
        return self.layout.inner.get(furnace) or self.layout.measure_inner(furnace)

    def control(self, name, furnace=None):
        furnace = furnace or self.furnace()
        if CONTROLS[name][4] == "bar":
            self.inner_tabs(furnace)
        return self.layout.centre(name, furnace)

    def bottom_point(self, name):
        return self.control(name)

    def pixels(self, x, y, w, h):
        return grab(self.window, x, y, w, h)

    def control_pixels(self, name, furnace=None):
        furnace = furnace or self.furnace()
        if CONTROLS[name][4] == "bar":
            self.inner_tabs(furnace)
        return self.pixels(*self.layout.control_rect(name, furnace))

    def list_pixels(self, furnace=None):
        furnace = furnace or self.furnace()
        self.inner_tabs(furnace)
        return self.pixels(*self.layout.list_rect(furnace))

    # --- input

    def click(self, x, y, button=1, repeat=1, window=None):
        xdo("mousemove", "--window", window or self.window, int(x), int(y), "click", "--repeat", repeat,
            "--delay", 80, button)

    def click_page(self, x, y, **kw):
        self.click(*self.page_point(x, y), **kw)

    def click_control(self, name, furnace=None):
        self.click(*self.control(name, furnace))

    def key(self, *keys):
        xdo("key", "--clearmodifiers", *keys)

    def type(self, text):
        if text:
            xdo("type", "--delay", 5, "--", text)

    def focus(self):
        xdo("windowactivate", "--sync", self.window, check_rc=False)
        self.wait_focus(self.window)

    def wait_focus(self, window, timeout=15):
        """Keys go where the X focus is: wait for it before typing."""
        wait_until(lambda: focused_within(window), timeout, 0.02, "the keyboard focus on window %#x" % window)

    # --- what the operator sees

    def title(self):
        return window_name(self.window)

    def wait_caption(self, furnace, timeout=10):
        """Waits for the caption to name the furnace, as it does once the
        tabs have been drawn."""
        wanted = TITLE + FURNACE_CAPTION % furnace
        return wait_until(lambda: self.title() == wanted, timeout, 0.05,
                          "caption %r (is %r)" % (wanted, self.title()))

    def wait_title(self, furnace, timeout=10):
        """Waits for the furnace's tab to be selected and the caption to name it."""
        wanted = TITLE + FURNACE_CAPTION % furnace
        return wait_until(lambda: self.selected_tab() == furnace and self.title() == wanted, timeout, 0.02,
                          "furnace %d's tab and caption %r (is %r)" % (furnace, wanted, self.title()))

    def message_boxes(self, kind=None):
        """Open boxes of the application, not counting the main window: the
        error box and the question on closing ("error"), the notices box
        ("notice"), or both."""
        suffix = {None: "( - Notices)?", "error": "", "notice": " - Notices"}[kind]
        boxes = visible_windows("^" + re.escape(TITLE) + suffix + "$")
        return [w for w in boxes if w != self.window]

    def other_windows(self):
        """Visible top-level windows of the program other than the main one
        and its message boxes: the save dialog."""
        out = xdo("search", "--onlyvisible", "--pid", self.process.pid, check_rc=False)
        found = []
        boxes = self.message_boxes()
        popups = popups_of(self.process.pid)
        for window in map(int, out.split()):
            if window == self.window or window in boxes or window in popups:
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

    # --- its own records

    def journal(self, timeout=30):
        """The journal this console writes (its name carries the pid)."""
        if self._journal is None:
            folder = os.path.join(self.workdir, JOURNAL_FOLDER)
            prefix = "console-%d-" % self.process.pid

            def found():
                if not os.path.isdir(folder):
                    return None
                names = [n for n in os.listdir(folder) if n.startswith(prefix) and n.endswith(JOURNAL_SUFFIX)]
                return names and os.path.getsize(os.path.join(folder, names[0])) >= len(JOURNAL_HEADER) and names[0]
            self._journal = Journal(os.path.join(folder, wait_until(found, timeout, 0.05, "the journal")))
        return self._journal

    # --- operator actions

    def open_furnace(self, n, timeout=15):
        """Clicks furnace tab n and waits for the caption to follow."""
        self.click(self.layout.tab_centres[n - 1], self.layout.tab_y)
        self.wait_title(n, timeout)

    def inner_shown(self, which, furnace=None):
        """True when the inner tab `which` is the selected one: the other
        shows the grey fill of an unselected tab."""
        tabs = self.inner_tabs(furnace)
        other = "chart" if which == "data" else "data"
        x, y = tabs["probe"][other]
        return (self.pixels(x, y, 1, 1).rgb(0, 0) == APP_WORKSPACE
                and self.pixels(*tabs["probe"][which], 1, 1).rgb(0, 0) != APP_WORKSPACE)

    def open_inner(self, which):
        """Inner tabs at the page's bottom: CHART first, DATA VIEW second."""
        furnace = self.furnace()
        if self.inner_shown(which, furnace):
            return
        self.click(*self.inner_tabs(furnace)[which])
        wait_until(lambda: self.inner_shown(which, furnace), 10, 0.05, "the %s page of furnace %d" % (which, furnace))

    def set_threshold(self, text):
        self.click_control("threshold")
        self.wait_focus(self.window)
        self.key("ctrl+a")
        if text == "":
            self.key("BackSpace")
        else:
            self.type(text)

    def _pick_from_popup(self, opener, items, index, what):
        """Clicks `opener`, waits for its pop-up list and clicks item `index`
        of `items` equal rows; returns once the list has closed."""
        pid = self.process.pid
        self.click(*opener)
        popup = wait_until(lambda: (popups_of(pid) or [None])[0], 10, 0.02, "the list of " + what)
        width, height = client_size(popup)
        self.click(width // 2, int(height * (index + 0.5) / items), window=popup)
        wait_until(lambda: not viewable(popup), 10, 0.02, "the list of %s to close" % what)

    def pick_interval(self, item_index):
        """Opens the interval box's list with its arrow and picks an item."""
        x, y, w, h = self.layout.control_rect("interval", self.furnace())
        # The arrow at the box's right end opens the list; the text part
        # would only take the focus.
        self._pick_from_popup((x + w - 7, y + h // 2), INTERVAL_ITEMS, item_index, "intervals")

    def autosave_menu(self, furnace):
        """Menu "자동저장", item "Furnace n": toggles that item's check."""
        opener = (self.layout.menu_centres[1], self.layout.menu_y)
        self._pick_from_popup(opener, AUTOSAVE_ITEMS, furnace - 1, "menu 자동저장")

    def save_dialog(self, path, timeout=15):
        """Waits for the save dialog, types the full name and confirms."""
        dialog = wait_until(lambda: (self.other_windows() or [None])[0], timeout, 0.05, "the save dialog")
        xdo("windowactivate", "--sync", dialog, check_rc=False)
        self.wait_focus(dialog)
        # The file-name field has the focus when the dialog opens.
        self.key("ctrl+a")
        self.type(path)
        self.key("Return")
        wait_until(lambda: dialog not in self.other_windows(), timeout, 0.05, "the save dialog to close")

    def dismiss_box(self, box):
        xdo("windowactivate", "--sync", box, check_rc=False)
        self.wait_focus(box)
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
                    # Each box is answered once, when the keys will reach it.
                    xdo("windowactivate", "--sync", box, check_rc=False)
                    if focused_within(box):
                        self.key(answer)
                        answered.add(box)
            time.sleep(0.05)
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


def complete_sheet(path):
    """The file read in full, or None while it is missing or being written."""
    if not os.path.exists(path):
        return None
    sheet = read_xls(path)
    return sheet if sheet.complete else None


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


def check_holds(sheet, rows, what):
    """The file holds exactly these journal rows, in order."""
    labels = [r.label for r in rows]
    check(sheet.labels == labels, "%s: %s holds %d rows %s, the journal %d rows %s" % (
        what, os.path.basename(sheet.path), len(sheet.labels), _ends(sheet.labels), len(labels), _ends(labels)))


def _ends(labels):
    return "(none)" if not labels else "%s .. %s" % (labels[0], labels[-1])


def autosave_files(folder, furnace=None):
    if not os.path.isdir(folder):
        return []
    pattern = re.compile(r"^F([1-4])_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_part\d+|_\d+)?\.xls$")
    names = []
    for name in os.listdir(folder):
        match = pattern.match(name)
        if match and (furnace is None or int(match.group(1)) == furnace):
            names.append(os.path.join(folder, name))
    return sorted(names)


def wait_new_files(folder, furnace, known, timeout, count=1):
    """Waits until `count` automatic files of the furnace beyond `known` exist
    and can be read in full; returns them, oldest first."""
    def ready():
        fresh = [p for p in autosave_files(folder, furnace) if p not in known]
        if len(fresh) < count:
            return None
        sheets = [read_xls(p) for p in fresh]
        return sheets if all(s.complete for s in sheets) else None
    return wait_until(ready, timeout, 0.05, "%d new automatic file(s) of furnace %d" % (count, furnace))


# ----------------------------------------------------------------- PostgreSQL

PG_BIN = "/usr/lib/postgresql/15/bin"


class PgCluster:
    """A PostgreSQL server of Debian's packages in a folder of its own,
    reached only through a Unix socket there (the folder is the host name).
    initdb refuses root: as root the cluster belongs to "nobody". Its
    superuser "zel" is trusted without a password. stop() and start() keep
    the data, as a restarted plant server does (tests/support/PgCluster.h is
    the same for C++)."""

    USER = "zel"

    def __init__(self, settings=("fsync=off",)):
        import shutil
        import tempfile
        self.host = tempfile.mkdtemp(prefix="zel-pg-")
        self._shutil = shutil
        self.settings = settings
        self.running = False
        if os.geteuid() == 0:
            import pwd
            nobody = pwd.getpwnam("nobody")
            os.chown(self.host, nobody.pw_uid, nobody.pw_gid)
        self._tool("initdb", "-D", self.data, "-A", "trust", "-U", self.USER, "-E", "UTF8", "--no-sync")
        self.start()

    @property
    def data(self):
        return os.path.join(self.host, "data")

    def _tool(self, name, *args):
        runner = ["runuser", "-u", "nobody", "--"] if os.geteuid() == 0 else []
        done = subprocess.run([*runner, os.path.join(PG_BIN, name), *args], cwd=self.host,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180)
        check(done.returncode == 0, "%s failed: %s" % (name, done.stdout.decode(errors="replace")))

    def start(self):
        options = " ".join(["-k", self.host, "-c", "listen_addresses=''"] +
                           [part for setting in self.settings for part in ("-c", setting)])
        self._tool("pg_ctl", "-D", self.data, "-o", options, "-l", os.path.join(self.host, "log"), "-w", "-t",
                   "120", "start")
        self.running = True

    def stop(self, mode="fast"):
        self._tool("pg_ctl", "-D", self.data, "-m", mode, "-w", "stop")
        self.running = False

    def psql(self, database, sql):
        """The rows of a statement, each a list of its fields (None for NULL)."""
        done = subprocess.run([os.path.join(PG_BIN, "psql"), "-X", "-q", "-A", "-t", "-F", "\x1f",
                               "-P", "null=\x1e", "-v", "ON_ERROR_STOP=1", "-h", self.host, "-U", self.USER,
                               "-d", database, "-c", sql], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=dict(os.environ, PGCLIENTENCODING="UTF8"), timeout=120)
        check(done.returncode == 0, "psql: %s" % done.stderr.decode(errors="replace"))
        return [[None if f == "\x1e" else f for f in line.split("\x1f")]
                for line in done.stdout.decode().split("\n") if line]

    def create_database(self, name):
        self.psql("postgres", 'CREATE DATABASE "%s"' % name)

    def close(self):
        if self.running:
            self.stop("immediate")
        self._shutil.rmtree(self.host, ignore_errors=True)


def main_guard(body):
    """Runs a test body; prints FAIL with the reason and exits 1 on failure."""
    try:
        body()
    except Failure as failure:
        log("FAIL:", failure)
        sys.exit(1)
