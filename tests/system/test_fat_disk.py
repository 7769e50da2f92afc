#!/usr/bin/python3
"""The console saving to a FAT disk mounted through FUSE (Debian's fusefat on
an image mkfs.vfat made: no unnamed files, no rename that keeps a name, no
links, as on a USB stick or a share), started by this test as AutoSave:

  - automatic exports land there, and so does the save on close;
  - a console killed (SIGKILL) while it exports there, and one killed while
    its start-up writes a long recovered log there;
  - after the next start every file there is whole, nothing half-made is
    left beside them, and every row each console logged is in exactly one
    file.

The journal stays on the local disk (fusefat fails the first write at the
end of a file opened again, which the recovery's marks in the journal are).
Needs root and /dev/fuse; elsewhere the test says SKIP.

usage: test_fat_disk.py <program> <artifacts>"""

import collections
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zelsys as z  # noqa: E402

RECOVERY_ROWS = 60000  # one long part: its writing takes a while on FUSE
RECOVERY_FURNACE = 3


# ------------------------------------------------------------------ the disk

def mkfs_vfat():
    return shutil.which("mkfs.vfat") or shutil.which("mkfs.vfat", path="/usr/sbin:/sbin")


def fat_disk_missing():
    if os.geteuid() != 0:
        return "mounting needs root"
    if not os.path.exists("/dev/fuse"):
        return "there is no /dev/fuse"
    if not shutil.which("fusefat") or not mkfs_vfat():
        return "fusefat and dosfstools are not installed"
    return None


def mount_fat(image, mountpoint, megabytes=256):
    with open(image, "wb") as f:
        f.truncate(megabytes << 20)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run([mkfs_vfat(), image], **quiet)
    os.makedirs(mountpoint, exist_ok=True)
    # hard_remove: a removed name goes at once, as on a FAT disk the kernel
    # mounts, not kept as .fuse_hidden... until a killed console's close
    # reaches the daemon. The daemon keeps writing after the command
    # returns: to nowhere.
    subprocess.run(["fusefat", "-o", "rw+,hard_remove", image, mountpoint], **quiet)
    z.wait_until(lambda: os.path.ismount(mountpoint), 10, 0.05, "the FAT disk to be mounted")


def unmount(mountpoint):
    if subprocess.run(["umount", mountpoint], stderr=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["umount", "-l", mountpoint], stderr=subprocess.DEVNULL)


def half_made(folder):
    """What an export keeps beside its files while it writes them."""
    return [n for n in os.listdir(folder) if n.startswith(".") and ".zel-" in n]


def writing_long_file(folder):
    """A staging file past its first megabyte: the long recovered log."""
    for name in half_made(folder):
        try:
            if os.stat(os.path.join(folder, name)).st_size > 1 << 20:
                return True
        except FileNotFoundError:
            pass
    return False


# --------------------------------------------------------------- the journal

def crc_x25(data):
    """qChecksum's ISO 3309 CRC-16, as the journal's records carry it."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def journal_row(furnace, sequence, number, label):
    days = (datetime.datetime(2001, 1, 1) - datetime.datetime(1899, 12, 30)).days + number / 86400
    payload = b"R" + struct.pack("<BIid", furnace, sequence, number, days)
    for text in [label, "7.60E+02", "10", "754", "900", "850", "600", "300"]:
        encoded = text.encode()
        payload += struct.pack("<H", len(encoded)) + encoded
    return struct.pack("<H", len(payload)) + payload + struct.pack("<H", crc_x25(payload))


def crafted_label(number):
    t = datetime.datetime(2001, 1, 1) + datetime.timedelta(seconds=number)
    return t.strftime("%-d %b %Y %H:%M:%S UTC")


def write_abandoned_journal(workdir):
    """The journal of a console that ended without a word, long ago: its
    rows of one furnace never reached a file."""
    folder = os.path.join(workdir, z.JOURNAL_FOLDER)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "console-1-978307200000-1" + z.JOURNAL_SUFFIX)
    with open(path, "wb") as f:
        f.write(z.JOURNAL_HEADER)
        for n in range(RECOVERY_ROWS):
            f.write(journal_row(RECOVERY_FURNACE, n + 1, n, crafted_label(n)))
    return [crafted_label(n) for n in range(RECOVERY_ROWS)]


# ------------------------------------------------------------------ the test

def logged(journal):
    """Every row the console logged, per furnace, by its label."""
    journal.read()
    rows = collections.defaultdict(list)
    for record in journal.records:
        if record.kind == "R":
            rows[record.furnace].append(record.label)
    return rows


def main(program, artifacts):
    missing = fat_disk_missing()
    if missing:
        z.log("SKIP: no FAT disk through FUSE here: %s" % missing)
        return
    base = tempfile.mkdtemp(prefix="zel-fat-")
    workdir = os.path.join(base, "work")
    autosave = os.path.join(workdir, "AutoSave")
    os.makedirs(workdir)
    mount_fat(os.path.join(base, "fat.img"), autosave)
    session = z.XSession()
    try:
        expected = collections.defaultdict(list)
        automatic_and_close(program, artifacts, workdir, autosave, expected)
        killed_while_exporting(program, artifacts, workdir, autosave, expected)
        killed_while_recovering(program, artifacts, workdir, autosave, expected)
        next_start(program, artifacts, workdir, autosave, expected)
    finally:
        session.stop()
        unmount(autosave)


def labels_by_furnace(folder):
    files = collections.defaultdict(list)
    for name in sorted(os.listdir(folder)):
        sheet = z.read_xls(os.path.join(folder, name))
        z.check(name.endswith(".xls") and sheet.complete, "%s is not a whole sheet" % name)
        z.check_rows(sheet)
        files[int(name[1])] += sheet.labels
    return files


def automatic_and_close(program, artifacts, workdir, autosave, expected):
    c = z.Console(program, workdir, artifacts, tag="fat_first")
    try:
        journal = c.journal()
        c.open_inner("data")
        c.set_threshold("2")
        z.wait_new_files(autosave, 1, [], 40, count=2)
        rows = journal.check_automatic_files(1, lambda: z.autosave_files(autosave, 1), "furnace 1 on FAT")
        # The close removes the journal: what it holds is read just before.
        seen = logged(journal)
        code = c.close(answer="Return")
        z.check(code == 0, "the close ended with %s" % code)
    finally:
        c.kill()
    files = labels_by_furnace(autosave)
    for furnace in range(1, 5):
        held, logged_rows = collections.Counter(files[furnace]), collections.Counter(seen[furnace])
        z.check(logged_rows <= held, "furnace %d: rows missing from the files: %s" % (
            furnace, list((logged_rows - held).items())[:3]))
        # Only a row logged while the close was being asked for may be new.
        z.check(sum((held - logged_rows).values()) <= 1, "furnace %d: rows no one logged: %s" % (
            furnace, list((held - logged_rows).items())[:3]))
        expected[furnace] += files[furnace]
    z.log("ok: %d automatic files of furnace 1 (%d rows) and the save on close landed on FAT" % (
        len(z.autosave_files(autosave, 1)), rows))


def killed_while_exporting(program, artifacts, workdir, autosave, expected):
    """Furnace 1 exports after every second row; the console is killed the
    moment an export's staging file shows, or, should none show before the
    deadline, between two exports."""
    c = z.Console(program, workdir, artifacts, tag="fat_killed")
    hit = False
    try:
        journal = c.journal()
        c.open_inner("data")
        c.set_threshold("1")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not hit:
            hit = bool(half_made(autosave))
            if not hit:
                time.sleep(0.002)
    finally:
        c.kill()
    for furnace, labels in logged(journal).items():
        expected[furnace] += labels
    z.log("ok: killed %s" % ("in the middle of an export" if hit else "between two exports"))


def killed_while_recovering(program, artifacts, workdir, autosave, expected):
    """An abandoned journal of 60,000 rows: the start writes them to FAT and
    is killed while the file is being written."""
    expected[RECOVERY_FURNACE] += write_abandoned_journal(workdir)
    log = open(os.path.join(artifacts, "fat_recovering.log"), "wb")
    process = subprocess.Popen([program], cwd=workdir, stdout=log, stderr=subprocess.STDOUT)
    def recovered_already():
        return any(n.startswith("F%d_" % RECOVERY_FURNACE) and n.endswith("_recovered.xls") and
                   os.path.getsize(os.path.join(autosave, n)) > 1 << 20 for n in os.listdir(autosave))
    try:
        z.wait_until(lambda: writing_long_file(autosave) or recovered_already() or process.poll() is not None,
                     120, 0.01, "the recovered file to be written")
        z.check(process.poll() is None, "the start ended before its recovery was under way")
        hit = not recovered_already()
    finally:
        process.kill()
        process.wait()
        log.close()
    z.log("ok: killed %s" % ("while the recovered rows were being written" if hit else
                             "just after the recovered rows were written"))


def next_start(program, artifacts, workdir, autosave, expected):
    c = z.Console(program, workdir, artifacts, tag="fat_next")
    try:
        c.journal()  # up and journaling: every recovery is done
        entries = sorted(os.listdir(autosave))
        z.check(not half_made(autosave), "left beside the files: %s" % half_made(autosave))
        files = labels_by_furnace(autosave)
        for furnace in range(1, 5):
            held, logged_rows = collections.Counter(files[furnace]), collections.Counter(expected[furnace])
            z.check(held == logged_rows, "furnace %d: the files hold %d rows, %d were logged; "
                    "twice: %s; missing: %s" % (furnace, sum(held.values()), sum(logged_rows.values()),
                                               list((held - logged_rows).items())[:3],
                                               list((logged_rows - held).items())[:3]))
        z.log("ok: after the next start %d whole files on FAT hold every row logged, each once "
              "(%s rows per furnace)" % (len(entries), [len(expected[f]) for f in range(1, 5)]))
        c.close(answer="alt+w")
    finally:
        c.kill()


if __name__ == "__main__":
    z.main_guard(lambda: main(os.path.realpath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else "artifacts"))
