#!/usr/bin/python3
"""Reaches the hotel through unixODBC and pyodbc (data source VFP of $ODBCSYSINI/odbc.ini,
the engine as a driver) and compares with what other readers see:
  - the catalog: the tables SQLTables lists are the folder's table files, and SQLColumns
    names each table's fields in file order (as dbfread reads them);
  - transactions: pyodbc's default connection (manual commit asked) connects, a commit
    succeeds and a rollback is refused, since every statement is written as it runs;
  - the consistency audit's listing queries: their rows through pyodbc and through the
    running service (hotelcli export: the service runs the query and sends the result as a
    DBF table file).
Prints one line per check and exits 1 on any difference.

usage: odbc_compare.py HOTELCLI PORT SCRATCH_DIR
"""
import datetime
import decimal
import os
import subprocess
import sys

import dbfread
import pyodbc

# The listing checks of the audit that take no business date.
QUERIES = [
    "SELECT KFH FROM KFKU WHERE ZH='E02'.AND.(SZ=0.OR.EMPT(KBH)).OR.ZH<>'E02'.AND.(SZ>0.OR."
    "!EMPT(KBH))",
    "SELECT KFH,SZ FROM KFKU WHERE ZH='E02'.AND.KFH NOT IN (SELECT KFH FROM DJKU WHERE TF='T')",
    "SELECT KFH,COUNT(*) AS RS FROM DJKU GROUP BY 1 WHERE TF='T'.AND.KFH NOT IN (SELECT KFH "
    "FROM KFKU WHERE ZH='E02')",
    "SELECT DJKU.KFH,SZ,COUNT(*) AS RS FROM KFKU,DJKU WHERE KFKU.KFH=DJKU.KFH.AND.KFKU.ZH="
    "'E02'.AND.DJKU.TF='T' GROUP BY 1 HAVING SZ<>RS",
    "SELECT DJKU.KFH FROM DJKU,KFKU WHERE DJKU.KFH=KFKU.KFH.AND.LEFT(DJKU.BH,7)<>KFKU.KBH."
    "AND.DJKU.TF='T'",
    "SELECT XFXM FROM XFKU WHERE !LEFT(XFXM,1) $ 'ZBX'",
    "SELECT BH,DATER,JZH,JZDATE FROM XFKU WHERE EMPT(BH).OR.EMPT(DATER).OR.TF<>'T'.AND.XFJE"
    "<>0.AND.(EMPT(JZH).OR.EMPT(JZDATE))",
    "SELECT D.BH,K.KFH,D.XM,D.TF FROM DJKU AS D,ICK AS K WHERE D.BH=K.BH.AND.K.TF='T'.AND."
    "LEFT(K.CODE,2)<>'F8'.AND.(D.TF<>'T'.OR.!EMPT(HNAME))",
    "SELECT BH,KFH,XM FROM ICK WHERE TF='T'.AND.ISDI(BH).AND.LEFT(CODE,2)<>'F8'.AND.BH NOT "
    "IN (SELECT BH FROM DJKU)",
    "SELECT D.BH,K.CODE,K.KFH,D.KFH AS KF FROM DJKU AS D,ICK AS K WHERE D.BH=K.BH.AND.K.KFH"
    "<>D.KFH.AND.D.TF='T'.AND.K.TF='T'.AND.LEFT(K.CODE,2)<>'F8'.AND.EMPT(K.HDATE)",
    "SELECT XFKU.BH,XFKU.DATER,SUM(XFKU.XFJE) AS JE FROM XFKU,DJKU GROUP BY 1 WHERE XFKU.BH="
    "DJKU.BH.AND.XFKU.TF='T'.AND.!DJKU.TF $ 'TG'",
    "SELECT JZH,SUM(XFJE) AS JE,BH FROM XFKU WHERE TF='J'.AND.!EMPT(JZH) GROUP BY JZH HAVING "
    "SUM(XFJE)<>0",
    "SELECT BH,DATER,SUM(XFJE) FROM XFKU GROUP BY BH WHERE !LEFT(BH,1) $ 'DXCSH'.AND.BH NOT "
    "IN (SELECT BH FROM DJKU)",
    "SELECT BH,DATER,SUM(XFJE) FROM XFKU GROUP BY BH WHERE LEFT(BH,1)='D'.AND.BH NOT IN "
    "(SELECT BH FROM DWKU)",
    "SELECT BH,DATER,SUM(XFJE) FROM XFKU GROUP BY BH WHERE LEFT(BH,1) $ 'CSH'.AND.BH NOT IN "
    "(SELECT BH FROM CYYDD)",
    "SELECT JZH,SUM(XFJE),DATER FROM VIPXF WHERE LEFT(TYPE,1)='3' GROUP BY 1 HAVING "
    "SUM(XFJE)<>0",
]


def normal(value):
    """One form for both sides: texts without trailing blanks, numbers to 4 places."""
    if value is None:
        return None
    if isinstance(value, str):
        return value.rstrip(" \x00")
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float, decimal.Decimal)):
        return round(float(value), 4)
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.isoformat()
    return value


class ExportParser(dbfread.FieldParser):
    """Numbers of an exported table may end in NUL bytes instead of being blank-padded."""

    def parseN(self, field, data):
        return super().parseN(field, data.replace(b"\x00", b" "))


def through_odbc(cursor, sql):
    cursor.execute(sql)
    return [tuple(normal(v) for v in row) for row in cursor.fetchall()]


def through_service(hotelcli, port, scratch, number, sql):
    target = os.path.join(scratch, "export%d.dbf" % number)
    done = subprocess.run([hotelcli, "--port", str(port), "export", sql.encode("gbk"), "-o",
                           target], capture_output=True, env=dict(os.environ, LC_ALL="C"))
    if done.returncode != 0:
        raise RuntimeError("hotelcli export failed: %r" % done.stdout)
    if not os.path.exists(target):  # a result without rows sends no table
        return []
    table = dbfread.DBF(target, encoding="gbk", char_decode_errors="strict",
                        parserclass=ExportParser)
    return [tuple(normal(v) for v in record.values()) for record in table]


def catalog_differences(cursor, folder):
    files = sorted(f[:-4] for f in os.listdir(folder) if f.upper().endswith(".DBF"))
    listed = sorted(row.table_name for row in cursor.tables())
    failures = 0
    if listed != files:
        print("DIFF tables: %r listed, %r in the folder" % (listed, files))
        failures += 1
    for name in files:
        fields = dbfread.DBF(os.path.join(folder, name + ".DBF"), load=False).field_names
        columns = [row.column_name for row in cursor.columns(table=name)]
        if columns != [f.upper() for f in fields if not f.startswith("_NullFlags")]:
            print("DIFF columns of %s: %r, the file has %r" % (name, columns, fields))
            failures += 1
    print("%s catalog: %d tables" % ("ok  " if failures == 0 else "DIFF", len(listed)))
    return failures


def transaction_differences():
    connection = pyodbc.connect("DSN=VFP")  # asks for manual commit
    connection.commit()
    try:
        connection.rollback()
        print("DIFF transactions: a rollback was reported as done")
        return 1
    except pyodbc.Error as error:
        refused = "HYC00" in str(error)
        print("%s transactions: rollback refused (%s)" % ("ok  " if refused else "DIFF", error))
        return 0 if refused else 1


def main():
    hotelcli, port, scratch = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    connection = pyodbc.connect("DSN=VFP", autocommit=True)
    connection.setdecoding(pyodbc.SQL_CHAR, encoding="gbk")
    connection.setencoding(encoding="gbk")
    cursor = connection.cursor()
    folder = connection.getinfo(pyodbc.SQL_DATABASE_NAME)
    failures = catalog_differences(cursor, folder) + transaction_differences()
    total = 0
    for number, sql in enumerate(QUERIES, 1):
        mine = sorted(through_odbc(cursor, sql), key=repr)
        theirs = sorted(through_service(hotelcli, port, scratch, number, sql), key=repr)
        total += len(mine)
        same = mine == theirs
        failures += not same
        print("%s query %d: %d rows through ODBC, %d through the service" %
              ("ok  " if same else "DIFF", number, len(mine), len(theirs)))
        if not same:
            print("  odbc:    %r\n  service: %r" % (mine[:5], theirs[:5]))
    print("rows listed: %d" % total)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
