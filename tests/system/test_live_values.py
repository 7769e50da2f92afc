#!/usr/bin/python3
"""Live values in a real window, from instruments this test plays on
pseudo-terminals (not the simulator): a text gauge and a Modbus RTU
temperature instrument that answer some requests after the console's
timeout, as a slow instrument or a busy machine does. A late reply must
never be logged as another readout's value: every logged cell holds its own
readout's value or nothing. A register that does not fit its readout logs
its true value. The Lines window opens from the menu that the instruments
file brings, by the keyboard as an operator would.

usage: test_live_values.py <program> <artifacts>"""

import os
import re
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402
from ptypeer import PtyPeer, text_frame  # noqa: E402

TIMEOUT_MS = 300
# Reply delays in turn, in seconds: every fourth reply comes after the
# console has given up on it, and lands before the reply to the request the
# console sent next. A cycle of four turns through every readout of a line
# of two or three.
DELAYS = (0.45, 0.2, 0.02, 0.02)

# The instruments' values; each readout's differs from every other's, so a
# value logged under the wrong readout shows.
GAUGE = {b"RD LV": b"LV 7.60E+02 Torr", b"RD GF": b"GF 500 sccm"}
REGISTERS = {10: 850, 11: 123, 12: 0x8000}  # TC1, TC2, TC3 (int16 -32768)
# The row's cells (journal texts 1..7: LV, TPS, GF, TC1..TC4) each readout may hold.
EXPECTED = {1: "7.60E+02", 3: "0500", 4: "0850", 5: "0123", 6: "-32768"}


def crc16(frame):
    crc = 0xFFFF
    for byte in frame:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes((crc & 0xFF, crc >> 8))


class Peer(PtyPeer):
    """One instrument at the far end of a pseudo-terminal. Replies are
    written by a timer of their own, so a late one lands while the console
    is already asking the next question."""

    def __init__(self, frame_of, answer):
        super().__init__(frame_of)
        self.answer = answer
        self.requests = 0
        self.late = 0

    def on_request(self, request):
        delay = DELAYS[self.requests % len(DELAYS)]
        self.requests += 1
        self.late += delay * 1000 > TIMEOUT_MS
        reply = self.answer(request)
        if reply:
            threading.Timer(delay, self.write, (reply,)).start()


def gauge_answer(request):
    return GAUGE.get(request, b"ERR") + b"\r\n"


def modbus_frame(pending):
    if len(pending) < 8:
        return None, pending
    return pending[:8], pending[8:]


def modbus_answer(request):
    if crc16(request[:6]) != request[6:8]:
        return b""
    unit, function = request[0], request[1]
    address, count = int.from_bytes(request[2:4], "big"), int.from_bytes(request[4:6], "big")
    words = b"".join(REGISTERS.get(address + i, 0).to_bytes(2, "big") for i in range(count))
    body = bytes((unit, function, len(words))) + words
    return body + crc16(body)


def write_instruments(workdir, gauge, modbus):
    with open(os.path.join(workdir, "instruments.ini"), "w") as f:
        f.write("""[Cp1_307]
device=%s
protocol=ascii
poll_ms=1000
timeout_ms=%d

[Cp1_tc]
device=%s
protocol=modbus-rtu
poll_ms=1000
timeout_ms=%d

[F1_Edit_LV]
port=Cp1_307
request=RD LV\\r

[F1_Edit_GF]
port=Cp1_307
request=RD GF\\r

[F1_Edit_TC1]
port=Cp1_tc
unit=1
function=holding
address=10
type=uint16

[F1_Edit_TC2]
port=Cp1_tc
unit=1
function=holding
address=11
type=uint16

[F1_Edit_TC3]
port=Cp1_tc
unit=1
function=holding
address=12
type=int16
""" % (gauge.path, TIMEOUT_MS, modbus.path, TIMEOUT_MS))


def wrong_cells(rows):
    """Cells that hold a value, but not their own readout's."""
    wrong = []
    for row in rows:
        for column, own in EXPECTED.items():
            text = row.texts[column]
            if text and text != own:
                wrong.append((row.number, column, text))
    return wrong


def main(program, artifacts):
    session = z.XSession()
    gauge, modbus = Peer(text_frame, gauge_answer), Peer(modbus_frame, modbus_answer)
    gauge.start()
    modbus.start()
    workdir = tempfile.mkdtemp(prefix="zel-live-")
    write_instruments(workdir, gauge, modbus)
    c = z.Console(program, workdir, artifacts, tag="live")
    try:
        journal = c.journal()
        c.layout  # drawn
        rows = journal.wait_rows(1, 25, 0, timeout=90, what="25 rows of furnace 1")
        z.check(gauge.late > 0 and modbus.late > 0, "no reply came late (%d, %d)" % (gauge.late, modbus.late))
        wrong = wrong_cells(rows)
        counted = sum(1 for row in rows for column in EXPECTED if row.texts[column])
        z.log("%d rows: %d cells with a value, %d late replies, %d of another readout" % (
            len(rows), counted, gauge.late + modbus.late, len(wrong)))
        z.check(not wrong, "cells logged with another readout's value: %r" % wrong[:10])
        for column, own in EXPECTED.items():
            z.check(any(row.texts[column] == own for row in rows),
                    "column %d never logged its value %s: %r" % (column, own, [r.texts[column] for r in rows]))
        c.shot("late_replies")

        # The Lines window, from the menu the instruments file brings: Alt+I, then L.
        c.focus()
        c.key("alt+i")
        c.key("l")
        lines = z.wait_until(lambda: z.visible_windows("^" + re.escape(z.TITLE + " - Lines") + "$"), 15,
                             0.05, "the Lines window")
        z.check(lines and lines[0] != c.window, "the Lines window is the main window")
        c.shot("lines_window")
        z.check(c.alive(), "the console ended")
        code = c.close()
        z.check(code == 0, "exit code %s" % code)
        z.log("ok: no late reply was logged as another readout's value")
    finally:
        c.kill()
        gauge.stop()
        modbus.stop()
        session.stop()


if __name__ == "__main__":
    z.main_guard(lambda: main(os.path.realpath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else "artifacts"))
