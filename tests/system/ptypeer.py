"""An instrument a system test plays at the far end of a pseudo-terminal."""

import os
import select
import termios
import threading
import tty


class PtyPeer(threading.Thread):
    """Reads what the console sends, cuts it into requests with frame_of
    (which returns the next whole request, or None, and what is left) and
    hands each to on_request."""

    def __init__(self, frame_of):
        super().__init__(daemon=True)
        self.master, slave = os.openpty()
        tty.setraw(slave)
        attrs = termios.tcgetattr(slave)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.path = os.ttyname(slave)
        self.slave = slave  # kept open, so the console's closing never ends the line
        self.frame_of = frame_of
        self.stopped = threading.Event()

    def on_request(self, request):
        raise NotImplementedError

    def run(self):
        pending = b""
        while not self.stopped.is_set():
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                pending += os.read(self.master, 4096)
            except OSError:
                return
            while True:
                request, pending = self.frame_of(pending)
                if request is None:
                    break
                self.on_request(request)

    def write(self, reply):
        if not self.stopped.is_set():
            try:
                os.write(self.master, reply)
            except OSError:
                pass

    def stop(self):
        self.stopped.set()


def text_frame(pending):
    """A text instrument's request: up to its carriage return."""
    end = pending.find(b"\r")
    if end < 0:
        return None, pending
    return pending[:end].strip(), pending[end + 1:]
