#!/usr/bin/python3
"""An alarm in a real window, from a temperature instrument this test plays
on a pseudo-terminal: the temperature goes over its high limit and back.
The readout's field blinks in the alarm colour, then holds the returned
look; the Alarms window, opened from the Instruments menu by the keyboard,
lists it; the operator clicks "Acknowledge all" and the field gets its own
colours back, the list empties. Every transition is recorded: in the run
history's events when the console keeps one, else in the console's notice
box (shown in the screenshots).

usage: test_alarms.py <program> <artifacts>"""

import os
import re
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402
from ptypeer import PtyPeer, text_frame  # noqa: E402

ALARMS = z.TITLE + " - Alarms"
# F1_Edit_TC1 on the page, from the layout: x, y, w, h.
TC1_BOX = (241, 205, 50, 25)
OWN = (0, 120, 215)  # its background in the layout (highlight)
ALARM = (192, 0, 0)  # white on deep red: a limit passed
RETURNED = (255, 196, 196)  # black on pale red: back, not yet acknowledged
LIMIT = 1000


class Thermometer(PtyPeer):
    """A text instrument: "RD TC1" is answered "T <value> C"."""

    def __init__(self):
        super().__init__(text_frame)
        self.value = 850

    def on_request(self, request):
        if request == b"RD TC1":
            self.write(b"T %d C\r\n" % self.value)


def write_instruments(workdir, peer):
    with open(os.path.join(workdir, "instruments.ini"), "w") as f:
        f.write("""[Cp1_tc]
device=%s
protocol=ascii
poll_ms=250
timeout_ms=200

[F1_Edit_TC1]
port=Cp1_tc
request=RD TC1\\r
alarm_high=%d
alarm_deadband=10
""" % (peer.path, LIMIT))


def field_share(c, rgb):
    """The share of TC1's field in the colour."""
    x, y = c.page_point(*TC1_BOX[:2])
    pixels = c.pixels(x, y, TC1_BOX[2], TC1_BOX[3])
    return pixels.count(rgb, 8) / float(TC1_BOX[2] * TC1_BOX[3])


def wait_field(c, rgb, what, timeout=20):
    z.wait_until(lambda: field_share(c, rgb) > 0.3, timeout, 0.02, what)


def alarms_window():
    found = z.visible_windows("^" + re.escape(ALARMS) + "$")
    return found[0] if found else None


def button_row_y(window):
    """The middle of the button row at the window's foot: the lowest run of
    rows whose pixels are not all the window's own background."""
    width, height = z.client_size(window)
    pixels = z.grab(window, 0, 0, width, height)
    background = pixels.rgb(1, height - 2)
    rows = [y for y in range(height - 1, height // 2, -1)
            if any(not z.near(pixels.rgb(x, y), background, 6) for x in range(width // 2, width - 1))]
    z.check(rows, "no button row at the foot of the Alarms window")
    bottom = rows[0]
    top = bottom
    while top - 1 in rows:
        top -= 1
    return pixels, background, (top + bottom) // 2


def acknowledge_all_point(window):
    """The Alarms window's last button, "Acknowledge all", sits at its foot
    on the right: found by its face, between the window's margins."""
    width, _ = z.client_size(window)
    pixels, background, y = button_row_y(window)
    right = max(x for x in range(width // 2, width) if not z.near(pixels.rgb(x, y), background, 6))
    return right - 12, y


def table_rows_shown(window):
    """Whether the table shows any row: dark text pixels below its header."""
    width, height = z.client_size(window)
    pixels = z.grab(window, 0, 0, width, height)
    _, _, buttons = button_row_y(window)
    # The header's text is in its top 40 pixels; the rows' below it.
    dark = 0
    for y in range(50, buttons - 25):
        for x in range(20, width - 20, 2):
            r, g, b = pixels.rgb(x, y)
            dark += r + g + b < 200
    return dark > 20


def alarm_events(workdir):
    path = os.path.join(workdir, "history.sqlite")
    if not os.path.exists(path):
        return None
    with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
        return [text for (text,) in db.execute("SELECT text FROM events WHERE kind = 'alarm' ORDER BY t")]


def main(program, artifacts):
    session = z.XSession()
    peer = Thermometer()
    peer.start()
    workdir = tempfile.mkdtemp(prefix="zel-alarms-")
    write_instruments(workdir, peer)
    c = z.Console(program, workdir, artifacts, tag="alarms")
    try:
        c.layout  # drawn
        wait_field(c, OWN, "TC1 in its own colours")

        # Over the limit: the field blinks, lit and off in turn.
        peer.value = LIMIT + 50
        wait_field(c, ALARM, "TC1 lit in the alarm colour")
        c.shot("tc1_alarm")
        wait_field(c, OWN, "TC1 blinking back to its own colours")
        wait_field(c, ALARM, "TC1 lit again")

        # The Alarms window from the menu: Alt+I, then A.
        c.focus()
        c.key("alt+i")
        c.key("a")
        window = z.wait_until(alarms_window, 15, 0.05, "the Alarms window")
        z.check(window != c.window, "the Alarms window is the main window")
        z.wait_until(lambda: table_rows_shown(window), 10, 0.1, "the alarm listed")
        c.shot("alarms_window")

        # Back under the limit, out of the deadband: returned, not yet seen.
        peer.value = LIMIT - 50
        wait_field(c, RETURNED, "TC1 in the returned look")
        z.check(table_rows_shown(window), "the returned alarm left the list before it was seen")

        # The operator clicks "Acknowledge all".
        x, y = acknowledge_all_point(window)
        c.click(x, y, window=window)
        wait_field(c, OWN, "TC1 back in its own colours")
        z.wait_until(lambda: not table_rows_shown(window), 10, 0.1, "the list emptied")
        c.shot("acknowledged")

        events = alarm_events(workdir)
        if events is None:
            z.log("no history store in this build: the transitions are in the notice box (screenshots)")
        else:
            expected = ["raised", "returned to normal", "acknowledged"]
            got = z.wait_until(lambda: (lambda e: e if len(e) >= 3 else None)(alarm_events(workdir)),
                               15, 0.2, "three alarm events in the history")
            for text, verb in zip(got, expected):
                z.check("Edit_TC1 high alarm %s" % verb in text, "event %r, expected %s" % (text, verb))
        z.check(c.alive(), "the console ended")
        code = c.close()
        z.check(code == 0, "exit code %s" % code)
        z.log("ok: an alarm raised, returned and acknowledged by a click, its field and list followed")
    finally:
        c.kill()
        peer.stop()
        session.stop()


if __name__ == "__main__":
    z.main_guard(lambda: main(os.path.realpath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else "artifacts"))
