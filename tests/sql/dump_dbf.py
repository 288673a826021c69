#!/usr/bin/python3
"""Prints the live records of DBF tables as python3-dbfread decodes them, for the SQL
engine's comparison test. Output, one item per line, tab-separated:
  TABLE <file>            then FIELD <name> <type> <length> <decimals> <nullable 0/1> lines
  ERROR <text>            when dbfread cannot read the table
  ODD <n>                 records whose deletion byte is neither blank nor '*' (dbfread
                          skips them; the table's own program counts them as live)
  ROW <v1> <v2> ...       values tagged: S:<hex bytes>  N:<number>  D:<YYYY-MM-DD>
                          T:<YYYY-MM-DD HH:MM:SS>  L:<1|0>  X: (none/blank)
Usage: dump_dbf.py FILE..."""
import datetime
import decimal
import struct
import sys

import dbfread


def tag(value):
    if value is None:
        return 'X:'
    if isinstance(value, bool):
        return 'L:%d' % value
    if isinstance(value, (int, float, decimal.Decimal)):
        return 'N:%r' % float(value) if not isinstance(value, int) else 'N:%d' % value
    if isinstance(value, datetime.datetime):
        rounded = value + datetime.timedelta(microseconds=500000)
        return 'T:' + rounded.strftime('%Y-%m-%d %H:%M:%S')
    if isinstance(value, datetime.date):
        return 'D:' + value.strftime('%Y-%m-%d')
    if isinstance(value, bytes):
        return 'S:' + value.hex()
    return 'S:' + str(value).encode('latin-1').hex()


def flags_of(path):
    """Byte 18 of each field descriptor, by name (dbfread does not report it)."""
    with open(path, 'rb') as f:
        head = f.read(32)
        length = struct.unpack('<H', head[8:10])[0]
        rest = f.read(length - 32)
    out = {}
    for i in range(0, len(rest) - 31, 32):
        if rest[i] == 0x0D:
            break
        name = rest[i:i + 11].split(b'\0')[0].decode('latin-1').upper()
        out[name] = rest[i + 18]
    return out


def odd_marks(path):
    with open(path, 'rb') as f:
        data = f.read()
    count, header, length = struct.unpack('<IHH', data[4:12])
    marks = [data[header + i * length:header + i * length + 1] for i in range(count)]
    return sum(1 for m in marks if m not in (b' ', b'*', b''))


def main():
    for path in sys.argv[1:]:
        print('TABLE\t' + path)
        print('ODD\t%d' % odd_marks(path))
        try:
            table = dbfread.DBF(path, encoding='latin-1', char_decode_errors='strict',
                                ignore_missing_memofile=False)
            flags = flags_of(path)
            for f in table.fields:
                print('FIELD\t%s\t%s\t%d\t%d\t%d' % (f.name.upper(), f.type, f.length, f.decimal_count,
                                                  1 if flags.get(f.name.upper(), 0) & 2 else 0))
            for record in table.records:
                print('ROW\t' + '\t'.join(tag(v) for k, v in record.items() if k.upper() != '_NULLFLAGS'))
        except Exception as e:  # reported, the test decides
            print('ERROR\t%s' % str(e).replace('\t', ' ').replace('\n', ' '))


main()
