#!/usr/bin/python3
"""Visual FoxPro tables written by an independent tool, for the DBF table tests.

  make_vfp_tables.py make DIR   writes GUEST.DBF and ROOMS.DBF into DIR with python3-dbf and
                                prints what python3-dbfread reads from them
  make_vfp_tables.py dump FILE  prints what python3-dbfread reads from FILE

Output: one line per field of every live record, "TABLE<TAB>RECNO<TAB>FIELD<TAB>HEX" with the
field's raw bytes in hexadecimal, and one line "COUNT<TAB>TABLE<TAB>RECORDS<TAB>FIELDS" per
table. Text is GBK (code page 936). Run it with /usr/bin/python3 (Debian's modules).
"""
import datetime
import os
import sys

import dbf
import dbfread

GUESTS = [
    ("张三", 12.5, datetime.date(2004, 3, 1), True, "东楼 8001 号房"),
    ("O'BRIEN", -3, None, False, ""),
    ("李四王五六七", 0, datetime.date(2026, 12, 31), False, "贵宾楼" * 6),
]


def make(folder):
    guest = dbf.Table(os.path.join(folder, "GUEST.DBF"),
                      "NAME C(12); RATE N(8,2); ARRIVE D; PAID L; ROOM C(40)",
                      dbf_type="vfp", codepage="cp936")
    guest.open(dbf.READ_WRITE)
    for row in GUESTS:
        guest.append(row)
    guest.close()

    rooms = dbf.Table(os.path.join(folder, "ROOMS.DBF"),
                      "FH C(6); LX C(20); FJ N(10,2); ZT L; RQ D",
                      dbf_type="vfp", codepage="cp936")
    rooms.open(dbf.READ_WRITE)
    kinds = ["标准间", "豪华套房", "单人间", "STANDARD"]
    for i in range(50):
        rooms.append(("%d" % (8001 + i), kinds[i % 4], 100 + i * 12.25, i % 3 == 0,
                      datetime.date(2026, 1 + i % 12, 1 + i % 28)))
    rooms.close()
    return [os.path.join(folder, name) for name in ("GUEST.DBF", "ROOMS.DBF")]


def dump(path):
    table = dbfread.DBF(path, raw=True)
    name = os.path.basename(path)
    count = 0
    for number, record in enumerate(table, 1):
        count += 1
        for field, value in record.items():
            print("%s\t%d\t%s\t%s" % (name, number, field, value.hex()))
    print("COUNT\t%s\t%d\t%d" % (name, count, len(table.fields)))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        for path in make(sys.argv[2]):
            dump(path)
    elif len(sys.argv) == 3 and sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        sys.exit(__doc__)
