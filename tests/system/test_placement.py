#!/usr/bin/python3
"""Where the window first appears: on screens smaller than its 1024 x 768
design size (an 800 x 600 screen, a 1280 x 1024 screen at scale 2) its frame
starts at the screen's top-left corner, so that the title bar, the menu and
the tabs stay on screen; on a large screen it lies wholly inside it. The
frame is read from the window manager (client corner less the frame extents).

usage: test_placement.py <program> <artifacts>"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

# screen, extra environment, tag; the screen's size in X pixels
CASES = [
    ("800x600", {}, "small-screen"),
    ("1280x1024", {"QT_SCALE_FACTOR": "2"}, "scaled-screen"),
    ("1280x1024", {}, "large-screen"),
]


def frame_extents(window):
    """Left, right, top and bottom widths of the window manager's frame."""
    out = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], capture_output=True,
                         text=True).stdout
    numbers = re.findall(r"-?\d+", out.split("=", 1)[1]) if "=" in out else []
    return tuple(int(n) for n in numbers) if len(numbers) == 4 else None


def frame_rect(console):
    """The frame's left, top, right and bottom edges (exclusive) on the screen."""
    extents = z.wait_until(lambda: frame_extents(console.window), 10, 0.1, "the frame extents")
    left, right, top, bottom = extents
    x, y = console.absolute_origin()
    _, _, width, height = z.window_geometry(console.window)
    return x - left, y - top, x + width + right, y + height + bottom


def placed(screen, env, tag, artifacts):
    session = z.XSession(screen)
    workdir = tempfile.mkdtemp(prefix="zel-place-")
    console = z.Console(sys.argv[1], workdir, artifacts, env=env, tag=tag)
    try:
        console.wait_caption(1)
        # The window manager settles the frame after the first map.
        rect = z.wait_until(lambda: frame_rect(console), 10, 0.2, "the frame")
        console.shot("placed")
        return rect
    finally:
        console.kill()
        session.stop()


def main(artifacts):
    for screen, env, tag in CASES:
        width, height = (int(n) for n in screen.split("x"))
        left, top, right, bottom = placed(screen, env, tag, artifacts)
        z.log("%s: frame %d,%d to %d,%d on %s" % (tag, left, top, right, bottom, screen))
        z.check(left >= 0 and top >= 0,
                "%s: the frame's top-left corner %d,%d is off the screen" % (tag, left, top))
        # A frame too big for the screen starts at its edge; one that fits lies inside it.
        for start, end, length, axis in ((left, right, width, "x"), (top, bottom, height, "y")):
            if end - start > length:
                z.check(start == 0, "%s: a frame too big along %s starts at %d" % (tag, axis, start))
                z.check(tag != "large-screen", "%s: the frame does not fit along %s" % (tag, axis))
            else:
                z.check(end <= length, "%s: the frame ends at %s = %d, past the screen" % (tag, axis, end))
    z.log("ok: the window's frame starts on screen")


if __name__ == "__main__":
    main(sys.argv[2])
