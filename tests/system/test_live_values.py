#!/usr/bin/python3
"""Live values in a real window, every logged cell traced to the reply it
came from. Each of the console's thirteen serial lines leads to an
instrument this test plays on a pseudo-terminal, and each line does one of
the things plants meet: an adapter that echoes the request, replies late by
450, 700 or 900 ms, a reply sent twice, a noise line ahead of a reply, bytes
right behind a reply, an instrument that answers another request first
(tagged replies), and a long round at 9600-baud timing. Every reply carries
a value no other request got, so a cell or a history reading that holds
anything but a value its own readout's requests got is a wrong value; the
test allows none. A readout may be blank only for the polls a spoiled reply
cost it. The Lines window opens from the menu the instruments file brings,
by the keyboard as an operator would.

usage: test_live_values.py <program> <artifacts> [--seconds N] [--untagged]
(--untagged leaves the reply patterns out, for a console that has none.)"""

import os
import re
import select
import sqlite3
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402
from ptypeer import text_frame  # noqa: E402

POLL_MS = 500
TIMEOUT_MS = 300
RUN_SECONDS = 40
UNTAGGED = "--untagged" in sys.argv

# The journal row's cells (texts 1..7) and the readouts they log.
LOGGED = {1: "LV", 2: "TPS", 3: "GF", 4: "TC1", 5: "TC2", 6: "TC3", 7: "TC4"}
PRESSURES = ("LV", "HV")


def crc16(frame):
    crc = 0xFFFF
    for byte in frame:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes((crc & 0xFF, crc >> 8))


class Scenario:
    """One line: its instrument's protocol, what it does to its replies and
    the readouts it serves."""

    def __init__(self, line, protocol, spoil, every, ms, readouts, busy=True, keys="",
                 reply_ms=0, poll_ms=POLL_MS, spread=1):
        self.line, self.protocol, self.spoil, self.every, self.ms = line, protocol, spoil, every, ms
        self.readouts, self.busy, self.keys, self.reply_ms = readouts, busy, keys, reply_ms
        self.poll_ms, self.spread = poll_ms, spread

    @property
    def name(self):
        return "%s: %s" % (self.line, self.title)


# Readouts by furnace and name ("1 LV"); each serves one line.
SCENARIOS = [
    # Three registers side by side: read in one request, echo and all.
    Scenario("Cp1_307", "ascii", "echo", 1, 2, ["1 LV", "1 TPS", "1 GF"]),
    Scenario("Cp1_tc", "modbus", "echo", 1, 2, ["1 TC1", "1 TC2", "1 TC3"]),
    Scenario("Cp1_tp", "ascii", "late", 4, 450, ["2 LV", "2 Z1l", "2 Z1r"], busy=False),
    Scenario("Cp2_307", "ascii", "late", 4, 700, ["3 LV", "3 TPS", "3 GF", "3 HV", "3 Z1l"]),
    Scenario("Cp2_tc", "modbus", "late", 4, 700, ["3 TC1", "3 TC2", "3 TC3", "3 TC4", "3 TCC"],
             spread=20),
    Scenario("Cp2_tp", "ascii", "late", 3, 900, ["2 TPS", "2 GF", "2 HV", "2 Z3l"]),
    Scenario("Cp3_tc", "modbus", "late", 3, 900, ["2 TC1", "2 TC2", "2 TC3", "2 TC4"],
             spread=20),
    Scenario("Cp3_307", "ascii", "twice", 4, 1, ["4 LV", "4 TPS", "4 GF", "4 HV", "4 Z1l"]),
    Scenario("Cp4_tc", "modbus", "twice", 4, 20, ["4 TC1", "4 TC2", "4 TC3", "4 TC4", "4 TCC"],
             spread=20),
    Scenario("Cp3_tp", "ascii", "noise", 4, 10, ["1 Z1r", "1 Z2l", "1 Z2r"]),
    Scenario("Cp4_307", "ascii", "trailing", 4, 0, ["3 Z1r", "3 Z2l", "3 Z2r"]),
    Scenario("Cp4_tp", "ascii", "another", 4, 5, ["4 Z1r", "4 Z2l", "4 Z2r"], keys="tagged"),
    # Thirteen readouts, none next to another, each transaction taking what
    # it takes at 9600 baud with a slow instrument: 8 bytes out, 7 back and
    # its 45 ms. A round takes longer than three polls.
    Scenario("Cp_plc", "modbus", "none", 1, 0,
             ["1 TC4", "1 Z1l", "1 HV", "1 TCC", "2 Z2l", "2 Z2r", "2 Z3r", "2 TCC", "1 Z3l",
              "1 Z3r", "4 Z3l", "4 Z3r", "3 Z3l"],
             reply_ms=60, poll_ms=250, spread=20),
]
TITLES = {
    "echo": "an echo ahead of every reply",
    "late": "every %(every)s reply %(ms)d ms late",
    "twice": "every %(every)s reply twice, %(ms)d ms apart",
    "noise": "a noise line %(ms)d ms ahead of every %(every)s reply",
    "trailing": "bytes right behind every %(every)s reply",
    "another": "another readout's reply ahead of every %(every)s reply, tagged",
    "none": "13 readouts answering in 60 ms, poll 250 ms",
}
ORDINAL = {1: "", 3: "3rd", 4: "4th"}
for s in SCENARIOS:
    s.title = TITLES[s.spoil] % {"every": ORDINAL[s.every], "ms": s.ms}
    if s.spoil == "late":
        s.title += " (an instrument busy till then)" if s.busy else " (the others in time)"


class Instrument(threading.Thread):
    """One scenario's instrument. A busy one does one request at a time:
    requests that come meanwhile wait, and a reply due at once goes out in
    the same write as what came before it, as it follows it on the wire. An
    instrument that is not busy answers each request on a timer of its own."""

    def __init__(self, scenario, ids):
        super().__init__(daemon=True)
        self.s = scenario
        self.master, slave = os.openpty()
        import tty
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        self.slave = slave
        self.stopped = threading.Event()
        self.pending = b""
        self.count = 0
        self.lock = threading.Lock()
        self.sent = {}  # readout key: every value its requests got
        self.polls = []  # (readout key, spoiled) in the order asked
        # Readouts by their request (ascii) or register (modbus).
        self.by_request = {}
        self.by_register = {}
        for i, key in enumerate(scenario.readouts):
            self.sent[key] = set()
            if scenario.protocol == "ascii":
                self.by_request[("RD R%s" % chr(ord("A") + i)).encode()] = (i, key)
            else:
                self.by_register[10 + i * scenario.spread] = (i, key)
        self.ids = ids

    # --- values: every reply's own

    def value(self, key, n):
        """A value in the readout's own form that no other request got."""
        name = key.split()[1]
        if name in PRESSURES:
            return (100 + 10 * self.ids[key] + n % 10) / 100000.0, 100 + 10 * self.ids[key] + n % 10
        value = 1000 * (self.ids[key] + 1) + n % 1000
        return float(value), value

    def text_reply(self, i, shown):
        return b"R%s %s\r\n" % (chr(ord("A") + i).encode(), shown.encode())

    # --- one request

    def frame(self):
        if self.s.protocol == "ascii":
            request, self.pending = text_frame(self.pending)
            return request
        if len(self.pending) < 8:
            return None
        request, self.pending = self.pending[:8], self.pending[8:]
        return request

    def answer(self, request, n):
        """The writes for one request: (delay in s, bytes)."""
        # An echo is no spoiling: its reply is as good as any.
        spoiled = self.s.spoil not in ("none", "echo") and n % self.s.every == self.s.every - 1
        if self.s.protocol == "ascii":
            found = self.by_request.get(request)
            if not found:
                return []
            i, key = found
            value, raw = self.value(key, n)
            shown = "%.2E" % value if key.split()[1] in PRESSURES else str(raw)
            reply, readouts = self.text_reply(i, shown), [key]
            self.sent[key].add(value)
            wire = request + b"\r"
        else:
            if crc16(request[:6]) != request[6:8]:
                return []
            start, count = int.from_bytes(request[2:4], "big"), int.from_bytes(request[4:6], "big")
            words, readouts = b"", []
            for address in range(start, start + count):
                found = self.by_register.get(address)
                if found:
                    value, raw = self.value(found[1], n)
                    self.sent[found[1]].add(value)
                    readouts.append(found[1])
                    words += raw.to_bytes(2, "big")
                else:
                    words += b"\0\0"
            body = bytes((request[0], request[1], len(words))) + words
            reply = body + crc16(body)
            wire = request
        for key in readouts:
            self.polls.append((key, spoiled))
        delay = self.s.reply_ms / 1000.0
        if self.s.spoil == "echo":
            return [(0, wire), (self.s.ms / 1000.0, reply)]
        if not spoiled:
            return [(delay, reply)]
        ms = self.s.ms / 1000.0
        if self.s.spoil == "late":
            return [(ms, reply)]
        if self.s.spoil == "twice":
            return [(0, reply), (ms, reply)]
        if self.s.spoil == "noise":
            return [(0, b"\xe1\r"), (ms, reply)]
        if self.s.spoil == "trailing":
            return [(0, reply + b"78")]
        if self.s.spoil == "another":
            # The reply to the request before, again, then its own.
            return [(0, self.last_reply or reply), (ms, reply)]
        return [(delay, reply)]

    # --- the line

    def read_pending(self, wait):
        ready, _, _ = select.select([self.master], [], [], wait)
        if ready:
            try:
                self.pending += os.read(self.master, 4096)
            except OSError:
                self.stopped.set()

    def next_writes(self):
        request = self.frame()
        if request is None:
            return None
        n = self.count
        self.count += 1
        writes = self.answer(request, n)
        if writes:
            self.last_reply = writes[-1][1]
        return writes

    def run(self):
        self.last_reply = None
        queue = []
        while not self.stopped.is_set():
            if not queue:
                self.read_pending(0.05)
                writes = self.next_writes()
                if writes is None:
                    continue
                if not self.s.busy:
                    for delay, data in writes:
                        threading.Timer(delay, self.write, (data,)).start()
                    continue
                queue = list(writes)
            delay, data = queue.pop(0)
            if delay:
                time.sleep(delay)
            # What the console asked meanwhile is answered right behind.
            self.read_pending(0)
            while not queue:
                writes = self.next_writes()
                if writes is None:
                    break
                queue = list(writes)
                if queue and queue[0][0] == 0:
                    data += queue.pop(0)[1]
            self.write(data)

    def write(self, data):
        if not self.stopped.is_set():
            try:
                os.write(self.master, data)
            except OSError:
                pass

    def stop(self):
        self.stopped.set()


def readout_section(scenario, i, key):
    furnace, name = key.split()
    lines = ["[F%s_Edit_%s]" % (furnace, name), "port=%s" % scenario.line]
    if scenario.protocol == "ascii":
        lines.append("request=RD R%s\\r" % chr(ord("A") + i))
        if scenario.keys == "tagged" and not UNTAGGED:
            lines.append("reply=^R%s\\\\s+(\\\\S+)" % chr(ord("A") + i))
    else:
        lines += ["unit=1", "function=holding", "address=%d" % (10 + i * scenario.spread),
                  "type=uint16"]
        if name in PRESSURES:
            lines.append("scale=0.00001")
    return "\n".join(lines)


def write_instruments(workdir, instruments):
    sections = []
    for inst in instruments:
        s = inst.s
        sections.append("[%s]\ndevice=%s\nprotocol=%s\npoll_ms=%d\ntimeout_ms=%d\n" % (
            s.line, inst.path, "ascii" if s.protocol == "ascii" else "modbus-rtu", s.poll_ms,
            TIMEOUT_MS))
        for i, key in enumerate(s.readouts):
            sections.append(readout_section(s, i, key) + "\n")
    with open(os.path.join(workdir, "instruments.ini"), "w") as f:
        f.write("\n".join(sections))


def near(a, b):
    return abs(a - b) <= 1e-9 * max(abs(a), abs(b), 1e-12)


def holds(values, value):
    return any(near(value, v) for v in values)


def history_readings(workdir):
    path = os.path.join(workdir, "history.sqlite")
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=30)
    try:
        return db.execute("SELECT furnace, readout, t, value FROM readings ORDER BY t").fetchall()
    finally:
        db.close()


def judge(instruments, journal):
    """Per scenario: logged cells that are wrong, blank and in all; history
    readings that are wrong; and what the spoiled polls allow to be blank."""
    owner = {key: inst for inst in instruments for key in inst.s.readouts}
    figures = {inst.s.line: {"wrong": 0, "blank": 0, "empty": 0, "cells": 0, "history": 0,
                             "history_wrong": 0,
                             "examples": [], "blank_by": {}} for inst in instruments}
    for furnace in range(1, 5):
        seen = set()
        for row in journal.rows(furnace):
            for column, name in LOGGED.items():
                key = "%d %s" % (furnace, name)
                inst = owner.get(key)
                if not inst:
                    continue
                f = figures[inst.s.line]
                text = row.texts[column]
                f["cells"] += 1
                if not text:
                    f["empty"] += 1
                    if key in seen:
                        f["blank"] += 1
                        f["blank_by"][key] = f["blank_by"].get(key, 0) + 1
                    continue
                seen.add(key)
                try:
                    value = float(text)
                except ValueError:
                    value = None
                if value is None or not holds(inst.sent[key], value):
                    f["wrong"] += 1
                    f["examples"].append((key, text))
    return figures


def judge_history(instruments, workdir, figures):
    owner = {key: inst for inst in instruments for key in inst.s.readouts}
    for furnace, readout, _t, value in history_readings(workdir):
        key = "%d %s" % (furnace, readout.split("_", 1)[-1])
        inst = owner.get(key)
        if not inst or value is None:
            continue
        f = figures[inst.s.line]
        f["history"] += 1
        if not holds(inst.sent[key], value):
            f["history_wrong"] += 1
            f["examples"].append((key + " (history)", value))


def allowed_blank(inst):
    """A spoiled poll may cost its readout and the next one asked a reading."""
    allowed = {}
    for i, (key, spoiled) in enumerate(inst.polls):
        if spoiled:
            allowed[key] = allowed.get(key, 0) + 1
            if i + 1 < len(inst.polls):
                after = inst.polls[i + 1][0]
                allowed[after] = allowed.get(after, 0) + 1
    return allowed


def main(program, artifacts, seconds):
    session = z.XSession()
    ids, counters = {}, {"p": 0, "w": 0}
    for s in SCENARIOS:
        for key in s.readouts:
            kind = "p" if key.split()[1] in PRESSURES else "w"
            ids[key] = counters[kind]
            counters[kind] += 1
    instruments = [Instrument(s, ids) for s in SCENARIOS]
    for inst in instruments:
        inst.start()
    workdir = tempfile.mkdtemp(prefix="zel-live-")
    write_instruments(workdir, instruments)
    c = z.Console(program, workdir, artifacts, tag="live")
    try:
        journal = c.journal()
        c.layout  # drawn
        started = time.time()
        z.wait_until(lambda: time.time() - started >= seconds and journal.rows(1), seconds + 60, 0.5,
                     "%d s of logging" % seconds)
        c.shot("live_values")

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
    finally:
        c.kill()
        for inst in instruments:
            inst.stop()
        session.stop()

    figures = judge(instruments, journal)
    judge_history(instruments, workdir, figures)
    failures = []
    # blank: empty cells after the readout's first value; empty: all of them.
    z.log("%-8s %-70s %6s %6s %6s %6s %8s %8s %8s" % ("line", "scenario", "wrong", "blank", "empty",
                                                      "cells", "history", "h.wrong", "spoiled"))
    for inst in instruments:
        f = figures[inst.s.line]
        spoiled = sum(1 for _, sp in inst.polls if sp)
        z.log("%-8s %-70s %6d %6d %6d %6d %8d %8d %8d" % (
            inst.s.line, inst.s.title, f["wrong"], f["blank"], f["empty"], f["cells"], f["history"],
            f["history_wrong"], spoiled))
        if f["wrong"] or f["history_wrong"]:
            failures.append("%s: %d cells and %d history readings hold a value their request did not "
                            "get, e.g. %r" % (inst.s.name, f["wrong"], f["history_wrong"],
                                              f["examples"][:5]))
        allowed = allowed_blank(inst)
        for key, blank in f["blank_by"].items():
            if blank > allowed.get(key, 0) + 1:
                failures.append("%s: %s blank in %d rows, its spoiled polls allow %d" % (
                    inst.s.name, key, blank, allowed.get(key, 0) + 1))
        if inst.s.spoil not in ("none", "echo") and not spoiled:
            failures.append("%s: no reply was spoiled" % inst.s.name)
        if f["history"] == 0:
            failures.append("%s: no history reading" % inst.s.name)
    for logged in ("1 LV", "3 TC1", "4 GF"):
        inst = next(i for i in instruments if logged in i.s.readouts)
        z.check(figures[inst.s.line]["cells"] > 0, "%s never logged" % logged)
    z.check(not failures, "\n".join(failures))
    z.log("ok: every logged cell and history reading holds a value its own request got")


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    seconds = RUN_SECONDS
    if "--seconds" in sys.argv:
        seconds = int(sys.argv[sys.argv.index("--seconds") + 1])
        args = [a for a in args if a != str(seconds)]
    z.main_guard(lambda: main(os.path.realpath(args[0]), args[1] if len(args) > 1 else "artifacts",
                              seconds))
