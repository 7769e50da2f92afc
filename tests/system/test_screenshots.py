#!/usr/bin/python3
"""Screenshots of the console in a real window, under the C locale and under
a Korean one: the four furnace pages and furnace 1's and furnace 2's DATA
VIEW pages, saved in the artifacts folder (screens_<locale>_<page>.png) for a
look at the layout. Tabs are clicked by X input at places found in the
window itself; each shot waits for the caption and for the page to show.

usage: test_screenshots.py <program> <artifacts>"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

LOCALES = [("C.UTF-8", "c"), ("ko_KR.UTF-8", "ko")]

WAIT = 30  # seconds for anything the console has to show


class WindowImage:
    """One grab of the console's window: its pixels, window coordinates."""

    def __init__(self, window):
        out = subprocess.run(["import", "-window", str(window), "-depth", "8", "rgb:-"],
                             capture_output=True).stdout
        self.width, self.height = z.window_geometry(window)[2:]
        z.check(len(out) == 3 * self.width * self.height,
                "window grab of %d bytes for %dx%d" % (len(out), self.width, self.height))
        self.data = out

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def row(self, y, x0=0, x1=None):
        x1 = self.width if x1 is None else x1
        return [self.pixel(x, y) for x in range(x0, x1)]

    def region(self, x, y, w, h):
        return b"".join(self.data[3 * ((y + r) * self.width + x):3 * ((y + r) * self.width + x + w)]
                        for r in range(h))


def runs_of(row, colour):
    """(start, end) of each stretch of `colour` along a row, end exclusive."""
    runs, start = [], None
    for x, pixel in enumerate(row + [None]):
        if pixel == colour and start is None:
            start = x
        elif pixel != colour and start is not None:
            runs.append((start, x))
            start = None
    return runs


class Screens:
    def __init__(self, program, artifacts, locale, tag):
        self.artifacts = artifacts
        self.tag = tag
        self.workdir = tempfile.mkdtemp(prefix="zel-screens-")
        env = dict(os.environ, LC_ALL=locale, LANG=locale)
        self.log = open(os.path.join(artifacts, "screens_%s.log" % tag), "wb")
        self.process = subprocess.Popen([program], cwd=self.workdir, env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.window = z.wait_until(self._main_window, WAIT, 0.2, "the main window")
        self.wait_caption(1)

    def _main_window(self):
        for window in z.visible_windows("^" + re.escape(z.TITLE)):
            try:
                if z.window_geometry(window)[2] > 900:
                    return window
            except z.Failure:
                pass
        return None

    def grab(self):
        return WindowImage(self.window)

    # --- where things are, from the window's size and the layout

    def page_control_top(self, image):
        return image.height - z.STATUS_BAR_HEIGHT - z.PAGE_CONTROL_HEIGHT

    def inner_tabs_top(self, image):
        # The inner page control ends at the furnace page's bottom, inside the
        # page control's frame.
        return image.height - z.STATUS_BAR_HEIGHT - z.INNER_TABS_HEIGHT - 2

    def furnace_tab_centres(self):
        """Centres of the four furnace tabs. With furnace 1 selected, tabs 2 to
        4 are grey and equally wide (same caption width) and tab 1 is as wide
        again to their left."""
        image = self.grab()
        y = self.page_control_top(image) + 4  # below the unselected tabs' inset, above their text
        grey = runs_of(image.row(y), z.APP_WORKSPACE)
        z.check(len(grey) == 1, "the unselected furnace tabs: grey runs %r at y %d" % (grey, y))
        start, end = grey[0]
        width = (end - start) / 3.0
        z.check(abs(start - width) <= 2, "furnace tab 1 is %d pixels wide, the others %.1f" % (start, width))
        return [(int(width * (n + 0.5)), y + 8) for n in range(4)]

    def inner_tab_centre(self, image, which):
        """The unselected inner tab is grey at the page's bottom."""
        bottom = image.height - z.STATUS_BAR_HEIGHT
        for y in range(bottom - 4, bottom - 30, -1):
            grey = runs_of(image.row(y, 0, 400), z.APP_WORKSPACE)
            wide = [r for r in grey if r[1] - r[0] > 40]
            if wide:
                start, end = wide[0]
                return (start + end) // 2, y - 4
        raise z.Failure("no unselected inner tab found for %s" % which)

    # --- input and state

    def click(self, x, y):
        z.xdo("mousemove", "--window", self.window, x, y, "click", 1)

    def wait_caption(self, furnace):
        wanted = z.TITLE + z.FURNACE_CAPTION % furnace
        z.wait_until(lambda: z.window_name(self.window) == wanted, WAIT, 0.05,
                     "caption %r (is %r)" % (wanted, z.window_name(self.window)))

    def header_part(self, image):
        """The page's upper part (readouts, drawing, title, header strip),
        which shows the same while the page is up."""
        top = self.page_control_top(image) + 30
        return image.region(0, top, image.width, 240)

    def wait_page(self, previous):
        """Waits until the page's upper part differs from `previous` and shows
        the same in two grabs running."""
        def settled():
            first = self.header_part(self.grab())
            second = self.header_part(self.grab())
            return first if first == second and first != previous else None
        return z.wait_until(settled, WAIT, 0.1, "the page to show")

    def list_header_shown(self, image):
        """The data view's column header: a light row across the inner page,
        where the chart is black."""
        top = self.inner_tabs_top(image)
        for y in range(top + 4, top + 30):  # below the inner page control's light frame
            row = image.row(y, 20, 900)
            if sum(1 for p in row if min(p) >= 200) > 0.9 * len(row):
                return True
        return False

    def shot(self, name):
        path = os.path.join(self.artifacts, "screens_%s_%s.png" % (self.tag, name))
        subprocess.run(["import", "-window", str(self.window), path], check=True, capture_output=True)
        z.check(os.path.getsize(path) > 0, "empty screenshot %s" % path)
        z.log("saved", path)
        return path

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


def take(program, artifacts, locale, tag):
    session = z.XSession()
    screens = None
    try:
        screens = Screens(program, artifacts, locale, tag)
        tabs = screens.furnace_tab_centres()
        shown = screens.wait_page(None)
        screens.shot("furnace1")
        for furnace in (2, 3, 4):
            screens.click(*tabs[furnace - 1])
            screens.wait_caption(furnace)
            shown = screens.wait_page(shown)
            screens.shot("furnace%d" % furnace)

        for furnace in (2, 1):
            screens.click(*tabs[furnace - 1])
            screens.wait_caption(furnace)
            shown = screens.wait_page(shown)
            image = screens.grab()
            z.check(not screens.list_header_shown(image), "furnace %d opens on its data view" % furnace)
            screens.click(*screens.inner_tab_centre(image, "DATA VIEW"))
            z.wait_until(lambda: screens.list_header_shown(screens.grab()), WAIT, 0.1,
                         "furnace %d's data view" % furnace)
            screens.shot("furnace%d_data_view" % furnace)
        z.log("ok: %s screenshots saved" % locale)
    finally:
        if screens is not None:
            screens.stop()
        session.stop()


def main(program, artifacts):
    os.makedirs(artifacts, exist_ok=True)
    available = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    for locale, tag in LOCALES:
        system_name = locale.replace("UTF-8", "utf8")
        z.check(locale.startswith("C.") or system_name in available,
                "locale %s is not installed (scripts/install-deps.sh makes it)" % locale)
        take(program, artifacts, locale, tag)


if __name__ == "__main__":
    z.main_guard(lambda: main(sys.argv[1], sys.argv[2]))
