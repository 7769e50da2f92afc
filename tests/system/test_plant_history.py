#!/usr/bin/python3
"""The run history sent to a plant's PostgreSQL server (a real one, started
here) by the real console reading the simulator's instruments. The server is
stopped for 30 s while the console works on: the console keeps what it could
not send and sends it once the server is back. Afterwards every reading of
the console's own store is on the server exactly once.

usage: test_plant_history.py <program> <artifacts> <zel-instrument-sim>"""

import collections
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

DATABASE = "plant"
CONSOLE = "line-7"
OUTAGE_S = 30


def local(workdir, sql):
    """Rows of the console's history.sqlite, read as another tool would
    (WAL: the console keeps writing meanwhile)."""
    path = os.path.join(workdir, "history.sqlite")
    if not os.path.exists(path):
        return []
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=30)
    try:
        return db.execute(sql).fetchall()
    except sqlite3.OperationalError:
        return []  # the tables are not made yet
    finally:
        db.close()


def local_count(workdir, table):
    rows = local(workdir, "SELECT count(*) FROM %s" % table)
    return rows[0][0] if rows else 0


def server_readings(pg):
    return [(int(t), int(furnace), readout, None if value is None else float(value))
            for t, furnace, readout, value in
            pg.psql(DATABASE, "SELECT t, furnace, readout, value FROM readings WHERE console = '%s'" % CONSOLE)]


def main(program, artifacts, simulator):
    pg = z.PgCluster()
    pg.create_database(DATABASE)
    session = z.XSession()
    workdir = tempfile.mkdtemp(prefix="zel-plant-")
    sim = subprocess.Popen([simulator, "--poll-ms", "1000", workdir],
                           stdout=open(os.path.join(artifacts, "plant-sim.log"), "wb"), stderr=subprocess.STDOUT)
    c = None
    try:
        ini = os.path.join(workdir, "instruments.ini")
        z.wait_until(lambda: os.path.exists(ini), 60, 0.1, "the simulator's instruments.ini")
        with open(ini, "a") as f:
            f.write("\n[history]\ndatabase=postgresql\nhost=%s\ndbname=%s\nuser=%s\nconsole=%s\n"
                    % (pg.host, DATABASE, pg.USER, CONSOLE))
        c = z.Console(program, workdir, artifacts, tag="plant")

        z.wait_until(lambda: pg.psql(DATABASE, "SELECT to_regclass('readings') IS NOT NULL") == [["t"]], 60, 0.5,
                     "the console making the tables on the server")
        z.wait_until(lambda: len(server_readings(pg)) > 0, 60, 0.5, "readings on the server")
        before = len(server_readings(pg))
        pg.stop()
        stopped = time.monotonic()
        stopped_ms = int(time.time() * 1000)
        written = local_count(workdir, "readings")
        z.log("server stopped with %d readings there, %d in the console's store" % (before, written))
        # The console works on: its store grows and keeps what waits.
        z.wait_until(lambda: local_count(workdir, "history_outbox") > 0 and
                     local_count(workdir, "readings") > written, 60, 0.5, "readings kept while the server is down")
        # The outage lasts its full time, the console writing throughout.
        z.wait_until(lambda: time.monotonic() - stopped >= OUTAGE_S, OUTAGE_S + 5, 0.5, "the outage's end")
        waiting = local_count(workdir, "history_outbox")
        z.log("after %d s down: %d rows wait in the console's store" % (OUTAGE_S, waiting))
        z.check(waiting > 0, "nothing waited after %d s without the server" % OUTAGE_S)
        z.check(c.alive(), "the console ended while the server was down")

        pg.start()
        z.wait_until(lambda: local_count(workdir, "history_outbox") == 0, 90, 0.5,
                     "everything that waited sent once the server is back")
        code = c.close()
        z.check(code == 0, "exit code %s" % code)

        kept = [(t, furnace, readout, value) for t, furnace, readout, value in
                local(workdir, "SELECT t, furnace, readout, value FROM readings")]
        sent = server_readings(pg)
        doubled = pg.psql(DATABASE, "SELECT furnace, readout, t, count(*) FROM readings WHERE console = '%s' "
                          "GROUP BY furnace, readout, t HAVING count(*) > 1" % CONSOLE)
        z.log("%d readings in the console's store, %d on the server" % (len(kept), len(sent)))
        z.check(not doubled, "readings on the server twice: %r" % doubled[:10])
        missing = collections.Counter(kept) - collections.Counter(sent)
        extra = collections.Counter(sent) - collections.Counter(kept)
        z.check(not missing, "%d readings never reached the server: %r" % (sum(missing.values()),
                                                                            list(missing)[:10]))
        z.check(not extra, "readings on the server the console never kept: %r" % list(extra)[:10])
        # Readings from before, during and after the outage.
        spans = collections.Counter("before" if t < stopped_ms else "during" if t < stopped_ms + OUTAGE_S * 1000
                                    else "after" for t, _, _, _ in kept)
        z.log("readings before, during and after the outage: %r" % dict(spans))
        z.check(all(spans[part] for part in ("before", "during", "after")),
                "the readings do not span the outage: %r" % dict(spans))
        z.log("ok: every reading of the console's store is on the server once")
    finally:
        if c:
            c.kill()
        sim.terminate()
        sim.wait(30)
        session.stop()
        pg.close()


if __name__ == "__main__":
    z.main_guard(lambda: main(os.path.realpath(sys.argv[1]), sys.argv[2], os.path.realpath(sys.argv[3])))
