#!/usr/bin/python3
"""The reference side of the differential test of the SQL engine.

Every statement the service sends to the hotel database is listed here twice: in the Visual
FoxPro dialect the service uses, and as a hand-written SQLite statement that means the same.
The hotel's DBF files are loaded into an in-memory SQLite database with dbfread (character
values without their padding blanks, empty dates as NULL, numbers as numbers, logicals as 0/1).

  differential_sqlite.py list DATADIR PHASE TODAY
      prints one line per case: id, kind (query/exec), the VFP statement as GBK hex, and for
      exec cases the row count SQLite reports for the SQLite form (run in list order).
  differential_sqlite.py compare DATADIR PHASE TODAY RESULTS
      runs the SQLite forms of the phase's queries and compares them with the engine's rows in
      RESULTS (written by the C++ side); prints every difference; exit status 1 when any.

Phases: 1 queries on the generated hotel; 2 statements that write (inserts of the billing,
the summary, the audit report and the archive, and updates that plant inconsistencies for the
audit to find); 3 the queries again, plus read-backs of what phase 2 wrote.
Numbers compare as exact decimals rounded to the engine column's decimals, text with trailing
blanks trimmed, rows as multisets.
"""
import datetime
import decimal
import os
import sqlite3
import struct
import sys

import dbfread

TABLES = ['KFKU', 'DJKU', 'XFKU', 'HZKU', 'DHFKU', 'DHHM', 'PHONE', 'DHFKL', 'ICK', 'VIPXF',
          'VIPDICT', 'CYYDD', 'CDYDD', 'DWKU', 'FP', 'SYSDM', '_SJHC', 'KFKU2003']
QUOTED = {'USER', 'DATE', 'TIME', 'TYPE', 'NUM'}


def find_table(datadir, name):
    for entry in os.listdir(datadir):
        if entry.upper() == name + '.DBF':
            return os.path.join(datadir, entry)
    return None


class Parser(dbfread.FieldParser):
    """Reads a value up to its first zero byte (files written by the export or the audit)."""

    def parse(self, field, data):
        data = data.split(b'\0', 1)[0]
        if not data:
            return None
        return super().parse(field, data)


class HeaderLengthDBF(dbfread.DBF):
    """Takes the field count from the header length: a few writers put no 0x0D after the
    descriptors."""

    def _read_field_headers(self, infile):
        for _ in range((self.header.headerlen - 296) // 32):
            field = dbfread.dbf.DBFField.unpack(infile.read(32))
            if field.name[:1] in (b'\r', b'\0'):
                break
            field.type = chr(ord(field.type))
            field.name = self._decode_text(field.name.split(b'\0')[0])
            self.field_names.append(field.name)
            self.fields.append(field)


def load(datadir):
    db = sqlite3.connect(':memory:')
    db.create_function('dtos', 1, lambda d: d.replace('-', '') if d else '        ')
    widths = {}
    for name in TABLES:
        path = find_table(datadir, name)
        if path is None:
            continue
        table = HeaderLengthDBF(path, encoding='gbk', parserclass=Parser)
        columns = []
        for f in table.fields:
            widths[(name, f.name.upper())] = f.length
            kind = {'C': 'TEXT', 'D': 'TEXT', 'N': 'NUMERIC', 'F': 'NUMERIC', 'L': 'INTEGER'}
            columns.append('"%s" %s' % (f.name.upper(), kind.get(f.type, 'TEXT')))
        db.execute('CREATE TABLE "%s" (%s)' % (name, ','.join(columns)))
        rows = []
        for record in table:
            row = []
            for f in table.fields:
                v = record[f.name]
                if f.type == 'C':
                    v = (v or '').rstrip(' ')
                elif f.type == 'D':
                    v = v.isoformat() if v else None
                elif f.type in 'NF':
                    v = 0 if v is None else v
                elif f.type == 'L':
                    v = 1 if v else 0
                row.append(v)
            rows.append(row)
        marks = ','.join('?' * len(table.fields))
        db.executemany('INSERT INTO "%s" VALUES (%s)' % (name, marks), rows)
    return db, widths


def one(db, sql, default):
    row = db.execute(sql).fetchone()
    return row[0] if row and row[0] is not None else default


def parameters(db, widths, today):
    """Realistic values for the placeholders, taken from the data (as the service would)."""
    p = {}
    last = one(db, 'SELECT MAX(DATER) FROM HZKU', '2024-01-01')
    p['D'] = one(db, "SELECT dtos(date(MAX(DATER),'+1 day')) FROM HZKU", '20240102')
    p['P'] = last.replace('-', '')
    p['today'] = today
    pad = lambda table, col, v: v.ljust(widths.get((table, col), len(v)))
    p['dhl'] = one(db, "SELECT DHL FROM DHHM WHERE DHL<>'' ORDER BY rowid", '8001')
    p['dhs'] = one(db, "SELECT DHS FROM DHHM WHERE BM='客房' ORDER BY rowid", '0101')
    dhh = one(db, 'SELECT DHH FROM PHONE WHERE length(DHH)>=2 ORDER BY rowid', '01')
    p['pre2'], p['pre1'] = dhh[:2], dhh[:1]
    p['kb'] = one(db, 'SELECT NUM FROM DHFKL ORDER BY rowid', '1')
    p['kfh'] = one(db, "SELECT KFH FROM DJKU WHERE TF='T' ORDER BY rowid", '0101')
    guest = db.execute("SELECT BH,XM,KFH FROM DJKU WHERE TF='T' ORDER BY rowid").fetchone()
    guest = guest or ('1000001001', 'X', '0101')
    p['gbh'], p['gxm'] = pad('DJKU', 'BH', guest[0]), pad('DJKU', 'XM', guest[1])
    p['guser'] = pad('DHHM', 'USER', guest[2])
    p['inbh'] = pad('CYYDD', 'BH', one(db, "SELECT BH FROM CYYDD ORDER BY rowid", 'C0000001'))
    p['jbh'] = pad('CYYDD', 'BH', one(db, "SELECT BH FROM CYYDD WHERE TF='J' ORDER BY rowid",
                                      'C0000001'))
    p['jzh'] = pad('XFKU', 'JZH', one(db, "SELECT JZH FROM XFKU WHERE JZH<>'' ORDER BY rowid",
                                      'J000000001'))
    p['vjzh'] = pad('VIPXF', 'JZH', one(db, "SELECT JZH FROM VIPXF WHERE JZH<>'' ORDER BY rowid",
                                        p['jzh'].strip()))
    # A deposit transfer as the audit lists it (its follow-up looks for the deposit itself).
    dep = (db.execute("SELECT BH,PZH,XFXM,dtos(DATER) FROM XFKU WHERE TF='Z' AND "
                      "substr(XFXM,1,2)='BY' ORDER BY rowid").fetchone() or
           db.execute("SELECT BH,PZH,XFXM,dtos(DATER) FROM XFKU WHERE substr(XFXM,1,2)='BY' "
                      "AND PZH<>'' ORDER BY rowid").fetchone() or ('1', 'P1', 'BY1', p['P']))
    p['dbh'], p['dpzh'] = pad('XFKU', 'INBH', dep[0]), pad('XFKU', 'PZH', dep[1])
    p['dxfxm'], p['drq'] = pad('XFKU', 'XFXM', dep[2]), dep[3]
    p['fpzh'] = pad('FP', 'PZH', one(db, "SELECT PZH FROM XFKU WHERE XFXM='BY2' AND XFJE<0 "
                                         "ORDER BY rowid DESC", 'P000000001'))
    p['dw'] = one(db, "SELECT BH FROM DWKU ORDER BY rowid", 'D001')
    p['room2'] = one(db, "SELECT KFH FROM KFKU WHERE ZH='E02' ORDER BY rowid DESC", '0102')
    p['sjzh'] = one(db, "SELECT JZH FROM XFKU WHERE TF='J' AND JZH<>'' ORDER BY rowid DESC",
                    'J1')
    p['hzcols'] = [c[1] for c in db.execute("PRAGMA table_info(HZKU)")]
    return p


def mdy(yyyymmdd):
    return '%s/%s/%s' % (yyyymmdd[4:6], yyyymmdd[6:8], yyyymmdd[:4])


def iso(yyyymmdd):
    return '%s-%s-%s' % (yyyymmdd[:4], yyyymmdd[4:6], yyyymmdd[6:8])


def query_cases(p):
    """(id, VFP statement, SQLite statement) of every query the service sends."""
    r = lambda v: v.rstrip(' ')
    cases = [
        # Phone call billing: the extension, the rate, the time bands, the guest, the date.
        ('bill.dhl', "SELECT USER,BM,FWF,FJF,DHL,DHS FROM DHHM WHERE DHL LIKE '%s'" % p['dhl'],
         "SELECT \"USER\",BM,FWF,FJF,DHL,DHS FROM DHHM WHERE DHL LIKE '%s'" % p['dhl']),
        ('bill.dhs', "SELECT USER,BM,FWF,FJF,DHL,DHS FROM DHHM WHERE DHS='%s'" % p['dhs'],
         "SELECT \"USER\",BM,FWF,FJF,DHL,DHS FROM DHHM WHERE DHS='%s'" % p['dhs']),
        ('bill.rate2', "SELECT MF,TYPE,C_NAME,TA,DJA,TB,DJB,KA,FJF,KB FROM PHONE WHERE DHH LIKE "
         "'%s' ORDE BY DHH DESC" % p['pre2'],
         "SELECT MF,\"TYPE\",C_NAME,TA,DJA,TB,DJB,KA,FJF,KB FROM PHONE WHERE DHH LIKE '%s' "
         "ORDER BY DHH DESC" % p['pre2']),
        ('bill.rate1', "SELECT MF,TYPE,C_NAME,TA,DJA,TB,DJB,KA,FJF,KB FROM PHONE WHERE DHH LIKE "
         "'%s' ORDE BY DHH DESC" % p['pre1'],
         "SELECT MF,\"TYPE\",C_NAME,TA,DJA,TB,DJB,KA,FJF,KB FROM PHONE WHERE DHH LIKE '%s' "
         "ORDER BY DHH DESC" % p['pre1']),
        ('bill.band', "SELECT TIME1,TIME2,KL1,TIME3,TIME4,KL2,DATE,KL3,DOW,KL4 FROM DHFKL "
         "WHERE NUM='%s'" % p['kb'],
         "SELECT TIME1,TIME2,KL1,TIME3,TIME4,KL2,\"DATE\",KL3,DOW,KL4 FROM DHFKL "
         "WHERE NUM='%s'" % p['kb']),
        ('bill.guest', "SELECT BH,XM FROM DJKU WHERE KFH='%s'.AND.TF='T'.AND.(DJRQ<DATE().OR."
         "DJSJ<'14:05:33')" % p['kfh'],
         "SELECT BH,XM FROM DJKU WHERE KFH='%s' AND TF='T' AND (DJRQ<'%s' OR DJSJ<'14:05:33')"
         % (p['kfh'], iso(p['today']))),
        ('bill.date', "SELECT MAX(DATER)+1 FROM HZKU",
         "SELECT date(MAX(DATER),'+1 day') FROM HZKU"),
        # Base table package.
        ('base.sysdm', "SELECT * FROM SYSDM WHERE !EMPT(NAME)",
         "SELECT * FROM SYSDM WHERE NAME<>''"),
        # Daily summary: the template and the whole-table items.
        ('sum.template', "SELECT * FROM HZKU WHERE .F.=.T.", "SELECT * FROM HZKU WHERE 0"),
        ('sum.zck', "SELECT SUM(XFJE) FROM VIPXF", "SELECT SUM(XFJE) FROM VIPXF"),
        ('sum.yfk', "SELECT SUM(-XFJE) FROM XFKU WHERE TF='T'.AND.XFXM='BY2'",
         "SELECT SUM(-XFJE) FROM XFKU WHERE TF='T' AND XFXM='BY2'"),
        ('sum.zhj', "SELECT SUM(XFJE) FROM XFKU WHERE TF='T'.AND.LEFT(XFXM,1) $ 'XZ'",
         "SELECT SUM(XFJE) FROM XFKU WHERE TF='T' AND substr(XFXM,1,1) IN ('X','Z')"),
        ('sum.zhc', "SELECT SUM(XFJE) FROM XFKU WHERE TF='T'.AND.XFXM='XCY'",
         "SELECT SUM(XFJE) FROM XFKU WHERE TF='T' AND XFXM='XCY'"),
        ('sum.zqd', "SELECT SUM(XFJE) FROM XFKU WHERE LEFT(BH,1)='D'.AND.TF='T'",
         "SELECT SUM(XFJE) FROM XFKU WHERE substr(BH,1,1)='D' AND TF='T'"),
        ('sum.lkz.now', "SELECT COUNT(*) FROM DJKU WHERE DTOS(DJRQ)<'%s'.AND.TF='T'" % p['D'],
         "SELECT COUNT(*) FROM DJKU WHERE dtos(DJRQ)<'%s' AND TF='T'" % p['D']),
        # Audit: the business date and the listings that take no date.
        ('audit.date', "SELECT DTOS(MAX(DATER)+1) FROM HZKU",
         "SELECT dtos(date(MAX(DATER),'+1 day')) FROM HZKU"),
        ('audit.1', "SELECT KFH FROM KFKU WHERE ZH='E02'.AND.(SZ=0.OR.EMPT(KBH)).OR.ZH<>'E02'"
         ".AND.(SZ>0.OR.!EMPT(KBH))",
         "SELECT KFH FROM KFKU WHERE ZH='E02' AND (SZ=0 OR KBH='') OR ZH<>'E02' AND "
         "(SZ>0 OR KBH<>'')"),
        ('audit.2', "SELECT KFH,SZ FROM KFKU WHERE ZH='E02'.AND.KFH NOT IN (SELECT KFH FROM "
         "DJKU WHERE TF='T')",
         "SELECT KFH,SZ FROM KFKU WHERE ZH='E02' AND KFH NOT IN (SELECT KFH FROM DJKU "
         "WHERE TF='T')"),
        ('audit.3', "SELECT KFH,COUNT(*) AS RS FROM DJKU GROUP BY 1 WHERE TF='T'.AND.KFH NOT IN "
         "(SELECT KFH FROM KFKU WHERE ZH='E02')",
         "SELECT KFH,COUNT(*) AS RS FROM DJKU WHERE TF='T' AND KFH NOT IN (SELECT KFH FROM KFKU "
         "WHERE ZH='E02') GROUP BY 1"),
        # RS in HAVING is the select-list alias (SQLite would take DJKU's own RS column).
        ('audit.4', "SELECT DJKU.KFH,SZ,COUNT(*) AS RS FROM KFKU,DJKU WHERE KFKU.KFH=DJKU.KFH"
         ".AND.KFKU.ZH='E02'.AND.DJKU.TF='T' GROUP BY 1 HAVING SZ<>RS",
         "SELECT DJKU.KFH,SZ,COUNT(*) AS RS FROM KFKU,DJKU WHERE KFKU.KFH=DJKU.KFH AND "
         "KFKU.ZH='E02' AND DJKU.TF='T' GROUP BY 1 HAVING SZ<>COUNT(*)"),
        ('audit.5', "SELECT DJKU.KFH FROM DJKU,KFKU WHERE DJKU.KFH=KFKU.KFH.AND.LEFT(DJKU.BH,7)"
         "<>KFKU.KBH.AND.DJKU.TF='T'",
         "SELECT DJKU.KFH FROM DJKU,KFKU WHERE DJKU.KFH=KFKU.KFH AND substr(DJKU.BH,1,7)"
         "<>KFKU.KBH AND DJKU.TF='T'"),
        ('audit.6', "SELECT XFXM FROM XFKU WHERE !LEFT(XFXM,1) $ 'ZBX'",
         "SELECT XFXM FROM XFKU WHERE NOT substr(XFXM,1,1) IN ('Z','B','X')"),
        ('audit.7', "SELECT BH,DATER,JZH,JZDATE FROM XFKU WHERE EMPT(BH).OR.EMPT(DATER).OR."
         "TF<>'T'.AND.XFJE<>0.AND.(EMPT(JZH).OR.EMPT(JZDATE))",
         "SELECT BH,DATER,JZH,JZDATE FROM XFKU WHERE BH='' OR DATER IS NULL OR TF<>'T' AND "
         "XFJE<>0 AND (JZH='' OR JZDATE IS NULL)"),
        ('audit.8', "SELECT D.BH,K.KFH,D.XM,D.TF FROM DJKU AS D,ICK AS K WHERE D.BH=K.BH.AND."
         "K.TF='T'.AND.LEFT(K.CODE,2)<>'F8'.AND.(D.TF<>'T'.OR.!EMPT(HNAME))",
         "SELECT D.BH,K.KFH,D.XM,D.TF FROM DJKU AS D,ICK AS K WHERE D.BH=K.BH AND K.TF='T' "
         "AND substr(K.CODE,1,2)<>'F8' AND (D.TF<>'T' OR HNAME<>'')"),
        ('audit.9', "SELECT BH,KFH,XM FROM ICK WHERE TF='T'.AND.ISDI(BH).AND.LEFT(CODE,2)<>'F8'"
         ".AND.BH NOT IN (SELECT BH FROM DJKU)",
         "SELECT BH,KFH,XM FROM ICK WHERE TF='T' AND substr(BH,1,1) BETWEEN '0' AND '9' AND "
         "substr(CODE,1,2)<>'F8' AND BH NOT IN (SELECT BH FROM DJKU)"),
        ('audit.10', "SELECT D.BH,K.CODE,K.KFH,D.KFH AS KF FROM DJKU AS D,ICK AS K WHERE "
         "D.BH=K.BH.AND.K.KFH<>D.KFH.AND.D.TF='T'.AND.K.TF='T'.AND.LEFT(K.CODE,2)<>'F8'.AND."
         "EMPT(K.HDATE)",
         "SELECT D.BH,K.CODE,K.KFH,D.KFH AS KF FROM DJKU AS D,ICK AS K WHERE D.BH=K.BH AND "
         "K.KFH<>D.KFH AND D.TF='T' AND K.TF='T' AND substr(K.CODE,1,2)<>'F8' AND "
         "K.HDATE IS NULL"),
        # Columns neither grouped nor aggregated take the group's last record (table order):
        # in SQLite, the row that MAX(rowid) picks.
        ('audit.11', "SELECT XFKU.BH,XFKU.DATER,SUM(XFKU.XFJE) AS JE FROM XFKU,DJKU GROUP BY 1 "
         "WHERE XFKU.BH=DJKU.BH.AND.XFKU.TF='T'.AND.!DJKU.TF $ 'TG'",
         "SELECT BH,DATER,JE FROM (SELECT XFKU.BH,XFKU.DATER,SUM(XFKU.XFJE) AS JE,"
         "MAX(XFKU.rowid) FROM XFKU,DJKU WHERE XFKU.BH=DJKU.BH AND XFKU.TF='T' AND NOT "
         "DJKU.TF IN ('T','G') GROUP BY 1)"),
        ('audit.12', "SELECT JZH,SUM(XFJE) AS JE,BH FROM XFKU WHERE TF='J'.AND.!EMPT(JZH) "
         "GROUP BY JZH HAVING SUM(XFJE)<>0",
         "SELECT JZH,JE,BH FROM (SELECT JZH,SUM(XFJE) AS JE,BH,MAX(rowid) FROM XFKU WHERE "
         "TF='J' AND JZH<>'' GROUP BY JZH HAVING ROUND(SUM(XFJE),2)<>0)"),
        ('audit.13f', "SELECT YSK FROM CYYDD WHERE BH='%s'" % p['inbh'],
         "SELECT YSK FROM CYYDD WHERE BH='%s'" % r(p['inbh'])),
        ('audit.14f', "SELECT SUM(XFJE+ZJE) FROM XFKU WHERE PZH='%s'.AND.LEFT(XFXM,1)<>'B'"
         % p['jzh'],
         "SELECT SUM(XFJE+ZJE) FROM XFKU WHERE PZH='%s' AND substr(XFXM,1,1)<>'B'"
         % r(p['jzh'])),
        ('audit.15f', "SELECT XFJE+ZJE FROM XFKU WHERE DTOS(DATER)='%s'.AND.XFXM='%s'.AND.PZH="
         "'%s'.AND.XFJE+ZJE<0.AND.INBH='%s'" % (p['drq'], p['dxfxm'], p['dpzh'], p['dbh']),
         "SELECT XFJE+ZJE FROM XFKU WHERE dtos(DATER)='%s' AND XFXM='%s' AND PZH='%s' AND "
         "XFJE+ZJE<0 AND INBH='%s'" % (p['drq'], r(p['dxfxm']), r(p['dpzh']), r(p['dbh']))),
        ('audit.16', "SELECT BH,DATER,SUM(XFJE) FROM XFKU GROUP BY BH WHERE !LEFT(BH,1) $ "
         "'DXCSH'.AND.BH NOT IN (SELECT BH FROM DJKU)",
         "SELECT BH,DATER,S FROM (SELECT BH,DATER,SUM(XFJE) AS S,MAX(rowid) FROM XFKU WHERE "
         "NOT substr(BH,1,1) IN ('D','X','C','S','H') AND BH NOT IN (SELECT BH FROM DJKU) "
         "GROUP BY BH)"),
        ('audit.17', "SELECT BH,DATER,SUM(XFJE) FROM XFKU GROUP BY BH WHERE LEFT(BH,1)='D'.AND."
         "BH NOT IN (SELECT BH FROM DWKU)",
         "SELECT BH,DATER,S FROM (SELECT BH,DATER,SUM(XFJE) AS S,MAX(rowid) FROM XFKU WHERE "
         "substr(BH,1,1)='D' AND BH NOT IN (SELECT BH FROM DWKU) GROUP BY BH)"),
        ('audit.18', "SELECT BH,DATER,SUM(XFJE) FROM XFKU GROUP BY BH WHERE LEFT(BH,1) $ 'CSH'"
         ".AND.BH NOT IN (SELECT BH FROM CYYDD)",
         "SELECT BH,DATER,S FROM (SELECT BH,DATER,SUM(XFJE) AS S,MAX(rowid) FROM XFKU WHERE "
         "substr(BH,1,1) IN ('C','S','H') AND BH NOT IN (SELECT BH FROM CYYDD) GROUP BY BH)"),
        ('audit.19f', "SELECT SUM(XFJE) FROM VIPXF WHERE JZH='%s'.AND.!EMPT(XFJE)" % p['vjzh'],
         "SELECT SUM(XFJE) FROM VIPXF WHERE JZH='%s' AND XFJE<>0" % r(p['vjzh'])),
        ('audit.21', "SELECT JZH,SUM(XFJE),DATER FROM VIPXF WHERE LEFT(TYPE,1)='3' GROUP BY 1 "
         "HAVING SUM(XFJE)<>0",
         "SELECT JZH,S,DATER FROM (SELECT JZH,SUM(XFJE) AS S,DATER,MAX(rowid) FROM VIPXF WHERE "
         "substr(\"TYPE\",1,1)='3' GROUP BY 1 HAVING ROUND(SUM(XFJE),2)<>0)"),
        ('audit.23f.in', "SELECT BH FROM XFKU WHERE INBH='%s'" % p['inbh'],
         "SELECT BH FROM XFKU WHERE INBH='%s'" % r(p['inbh'])),
        ('audit.23f.bh', "SELECT BH FROM XFKU WHERE BH='%s'" % p['jbh'],
         "SELECT BH FROM XFKU WHERE BH='%s'" % r(p['jbh'])),
    ]
    # The statements that look at one day: the business date and the last closed day.
    for tag, d in (('now', p['D']), ('last', p['P'])):
        cases += [
            ('sum.zdw.' + tag, "SELECT SUM(XFJE) FROM XFKU WHERE LEFT(BH,1)='D'.AND.DTOS(DATER)="
             "'%s'.AND.LEFT(XFXM,1) $ 'XZ'" % d,
             "SELECT SUM(XFJE) FROM XFKU WHERE substr(BH,1,1)='D' AND dtos(DATER)='%s' AND "
             "substr(XFXM,1,1) IN ('X','Z')" % d),
            ('sum.zjz.' + tag, "SELECT SUM(XFJE) FROM XFKU WHERE DTOS(JZDATE)='%s'.AND.TF='J'"
             ".AND.LEFT(XFXM,1) $ 'XZ'" % d,
             "SELECT SUM(XFJE) FROM XFKU WHERE dtos(JZDATE)='%s' AND TF='J' AND "
             "substr(XFXM,1,1) IN ('X','Z')" % d),
            ('sum.zjc.' + tag, "SELECT SUM(XFJE) FROM XFKU WHERE DTOS(JZDATE)='%s'.AND."
             "XFXM='XCY'" % d,
             "SELECT SUM(XFJE) FROM XFKU WHERE dtos(JZDATE)='%s' AND XFXM='XCY'" % d),
            ('sum.lks.' + tag, "SELECT COUNT(*) FROM DJKU WHERE DTOS(DJRQ)='%s'.AND.(DTOS(DATER)>"
             "'%s'.OR.VAL(JZSJ)*60+VAL(SUBST(JZSJ,4))-VAL(DJSJ)*60-VAL(SUBST(DJSJ,4))>60)"
             % (d, d),
             "SELECT COUNT(*) FROM DJKU WHERE dtos(DJRQ)='%s' AND (dtos(DATER)>'%s' OR "
             "CAST(JZSJ AS INTEGER)*60+CAST(substr(JZSJ,4) AS INTEGER)-CAST(DJSJ AS INTEGER)*60"
             "-CAST(substr(DJSJ,4) AS INTEGER)>60)" % (d, d)),
            ('sum.lkz.' + tag, "SELECT COUNT(*) FROM DJKU WHERE DTOS(DJRQ)<'%s'.AND.TF='T'" % d,
             "SELECT COUNT(*) FROM DJKU WHERE dtos(DJRQ)<'%s' AND TF='T'" % d),
            ('sum.kfs.' + tag, "SELECT KFH,LEFT(BH,7) FROM XFKU WHERE ISDI(BH).AND.DTOS(DATER)="
             "'%s'.AND.XFXM='XK1'.AND.(XFJE>0.OR.CZY='000') GROUP BY 1,2" % d,
             "SELECT KFH,substr(BH,1,7) FROM XFKU WHERE substr(BH,1,1) BETWEEN '0' AND '9' AND "
             "dtos(DATER)='%s' AND XFXM='XK1' AND (XFJE>0 OR CZY='000') GROUP BY 1,2" % d),
            ('sum.by3a.' + tag, "SELECT SUM(-XFJE) FROM XFKU WHERE LEFT(XFXM,2)='BS'.AND.TF='T'"
             ".AND.DTOS(DATER)='%s'" % d,
             "SELECT SUM(-XFJE) FROM XFKU WHERE substr(XFXM,1,2)='BS' AND TF='T' AND "
             "dtos(DATER)='%s'" % d),
            ('sum.by3b.' + tag, "SELECT SUM(XFJE) FROM XFKU WHERE LEFT(XFXM,2)='BS'.AND."
             "DTOS(JZDATE)='%s'.AND.JZDATE>DATER" % d,
             "SELECT SUM(XFJE) FROM XFKU WHERE substr(XFXM,1,2)='BS' AND dtos(JZDATE)='%s' AND "
             "JZDATE>DATER" % d),
            ('sum.items.' + tag, "SELECT XFXM,SUM(IIF(LEFT(XFXM,1)='B',-XFJE,XFJE)) AS XFJE FROM "
             "XFKU WHERE !EMPT(XFXM).AND.DTOS(DATER)='%s'.AND.XFJE<>0 GROUP BY 1 ORDE BY 1" % d,
             "SELECT XFXM,SUM(CASE WHEN substr(XFXM,1,1)='B' THEN -XFJE ELSE XFJE END) AS XFJE "
             "FROM XFKU WHERE XFXM<>'' AND dtos(DATER)='%s' AND XFJE<>0 GROUP BY 1 ORDER BY 1"
             % d),
            ('sum.qcy.' + tag, "SELECT SUM(DJ*SL*CYS) AS JE FROM CDYDD WHERE DTOS(DATER)='%s'"
             ".AND.LEFT(BH,1)='C'.AND.TF='J'.AND.LEFT(DM,1) $ 'XYZ'" % d,
             "SELECT SUM(DJ*SL*CYS) AS JE FROM CDYDD WHERE dtos(DATER)='%s' AND substr(BH,1,1)="
             "'C' AND TF='J' AND substr(DM,1,1) IN ('X','Y','Z')" % d),
            ('audit.13.' + tag, "SELECT INBH,XFJE,BH FROM XFKU WHERE DTOS(DATER)='%s'.AND."
             "LEFT(BH,1)='D'.AND.LEFT(INBH,1) $ 'CSH'" % d,
             "SELECT INBH,XFJE,BH FROM XFKU WHERE dtos(DATER)='%s' AND substr(BH,1,1)='D' AND "
             "substr(INBH,1,1) IN ('C','S','H')" % d),
            ('audit.14.' + tag, "SELECT JZH,SUM(XFJE+ZJE) AS ZJE,BH FROM XFKU WHERE TF='Z'.AND."
             "DTOS(JZDATE)='%s'.AND.LEFT(XFXM,2)<>'BY'.AND.LEFT(XFXM,2)<>'BS' GROUP BY JZH" % d,
             "SELECT JZH,S,BH FROM (SELECT JZH,SUM(XFJE+ZJE) AS S,BH,MAX(rowid) FROM XFKU WHERE "
             "TF='Z' AND dtos(JZDATE)='%s' AND substr(XFXM,1,2)<>'BY' AND substr(XFXM,1,2)<>'BS' "
             "GROUP BY JZH)" % d),
            ('audit.15.' + tag, "SELECT BH,PZH,XFXM,ZJE,DTOS(DATER) AS RQ FROM XFKU WHERE "
             "TF='Z'.AND.DTOS(JZDATE)='%s'.AND.LEFT(XFXM,2)='BY'" % d,
             "SELECT BH,PZH,XFXM,ZJE,dtos(DATER) AS RQ FROM XFKU WHERE TF='Z' AND "
             "dtos(JZDATE)='%s' AND substr(XFXM,1,2)='BY'" % d),
            ('audit.19.' + tag, "SELECT JZH,SUM(XFJE) FROM XFKU GROUP BY 1 WHERE DTOS(DATER)="
             "'%s'.AND.INLI(XFXM,'ZIZ','ZIC','BIC')" % d,
             "SELECT JZH,SUM(XFJE) FROM XFKU WHERE dtos(DATER)='%s' AND XFXM IN "
             "('ZIZ','ZIC','BIC') GROUP BY 1" % d),
            ('audit.20.' + tag, "SELECT XH,XFJE,JZH FROM VIPXF WHERE DTOS(DATER)='%s'.AND.XH "
             "NOT IN (SELECT XH FROM VIPDICT)" % d,
             "SELECT XH,XFJE,JZH FROM VIPXF WHERE dtos(DATER)='%s' AND XH NOT IN "
             "(SELECT XH FROM VIPDICT)" % d),
            ('audit.22.' + tag, "SELECT PZH,-XFJE AS XFJE FROM XFKU WHERE XFXM='BY2'.AND."
             "DTOS(DATER)='%s'.AND.XFJE<0" % d,
             "SELECT PZH,-XFJE AS XFJE FROM XFKU WHERE XFXM='BY2' AND dtos(DATER)='%s' AND "
             "XFJE<0" % d),
            ('audit.22f.' + tag, "SELECT XFJE FROM FP WHERE LB='BY2'.AND.PZH='%s'.AND.DTOS("
             "DATER)='%s'.AND.TF='J'" % (p['fpzh'], d),
             "SELECT XFJE FROM FP WHERE LB='BY2' AND PZH='%s' AND dtos(DATER)='%s' AND TF='J'"
             % (r(p['fpzh']), d)),
            ('audit.23.' + tag, "SELECT TF,BH,DATER,SJ FROM CYYDD WHERE DTOS(DATER)='%s'.AND."
             "TF $ 'DJ'" % d,
             "SELECT TF,BH,DATER,SJ FROM CYYDD WHERE dtos(DATER)='%s' AND TF IN ('D','J')" % d),
        ]
    return cases


def hzku_insert(p):
    """The committed summary row as the summary builds it: date, code, numbers or 0."""
    values = []
    for i, col in enumerate(p['hzcols']):
        if i == 0:
            values.append('{%s}' % mdy(p['D']))
        elif i == 1:
            values.append("'A01'")
        else:
            values.append('%d.%02d' % (i, i))
    return 'INSERT INTO HZKU VALUES (%s)' % ','.join(values)


def write_cases(p):
    """(id, VFP statement, SQLite statement) of the statements that write."""
    note = '25/03/07--14:05--95秒 本地0123456'
    bh, xm, user = p['gbh'], p['gxm'], p['guser']
    mdy_d = mdy(p['D'])
    sqlite_hz = "INSERT INTO HZKU VALUES (%s)" % ','.join(
        ["'%s'" % iso(p['D']), "'A01'"] +
        ['%d.%02d' % (i, i) for i in range(2, len(p['hzcols']))])
    return [
        ('w.dhhm', "INSERT INTO DHHM VALUES ('8999','8999','不知','其它',.F.,.F.)",
         "INSERT INTO DHHM VALUES ('8999','8999','不知','其它',0,0)"),
        ('w.dhl', "UPDATE DHHM SET DHL='%s' WHERE DHS='%s'" % (p['dhl'], p['dhs']),
         "UPDATE DHHM SET DHL='%s' WHERE DHS='%s'" % (p['dhl'], p['dhs'])),
        ('w.phone', "INSERT INTO PHONE VALUES ('9',180,0.2,60,0.1,1,0,'0',.F.,'不知','不知')",
         "INSERT INTO PHONE VALUES ('9',180,0.2,60,0.1,1,0,'0',0,'不知','不知')"),
        ('w.xfku', "INSERT INTO XFKU (TF,XFXM,CZY,NAME,SL,DATER,INTIME,XFJE,ZJE,BH,KFH,XM,"
         "JZDATE,JZH,PZH,INBH,OUTBH,BZ) VALUES ('T','XK2','000','电话费',1,{%s},'10:20:30',"
         "0.6,0,'%s','%s','%s',{},'','','','','%s')" % (mdy_d, bh, user, xm, note),
         "INSERT INTO XFKU (TF,XFXM,CZY,NAME,SL,DATER,INTIME,XFJE,ZJE,BH,KFH,XM,JZDATE,JZH,"
         "PZH,INBH,OUTBH,BZ) VALUES ('T','XK2','000','电话费',1,'%s','10:20:30',0.6,0,'%s',"
         "'%s','%s',NULL,'','','','','%s')" % (iso(p['D']), bh.rstrip(), user.rstrip()[:4],
                                               xm.rstrip(), note)),
        ('w.dhfku', "INSERT INTO DHFKU (NUM,DATER,TIME,DHL,DHS,USER,BM,XFJE,DHHM,BZ,TF,TYPE,ID,"
         "NAME) VALUES (999001,{03/07/25},'10:20:30','%s','%s','%s','客房',0.6,'0123456',"
         "'%s','J','市话',1,'')" % (p['dhl'], p['dhs'], user, note),
         "INSERT INTO DHFKU (NUM,DATER,\"TIME\",DHL,DHS,\"USER\",BM,XFJE,DHHM,BZ,TF,\"TYPE\",ID,"
         "NAME) VALUES (999001,'2025-03-07','10:20:30','%s','%s','%s','客房',0.6,'0123456','%s','J',"
         "'市话',1,'')" % (p['dhl'], p['dhs'], user.rstrip(), note)),
        ('w.hzku', hzku_insert(p), sqlite_hz),
        ('w.sjhc', "INSERT INTO _SJHC VALUES('【0101】客房记录出错','KFKU','KFH','0101','','',''"
         ")", "INSERT INTO _SJHC VALUES('【0101】客房记录出错','KFKU','KFH','0101','','','')"),
        ('w.archive', "INSERT INTO KFKU2003 VALUES ('0999','DBJ ','E02',2,'1234567',288.50)",
         "INSERT INTO KFKU2003 VALUES ('0999','DBJ','E02',2,'1234567',288.50)"),
        # Inconsistencies for the audit to find on the next pass.
        ('w.sz', "UPDATE KFKU SET SZ=SZ+1 WHERE KFH='%s'" % p['room2'],
         "UPDATE KFKU SET SZ=SZ+1 WHERE KFH='%s'" % p['room2']),
        ('w.settle', "UPDATE XFKU SET XFJE=XFJE+0.01 WHERE JZH='%s'" % p['sjzh'],
         "UPDATE XFKU SET XFJE=XFJE+0.01 WHERE JZH='%s'" % p['sjzh']),
        ('w.left', "UPDATE DJKU SET TF='J' WHERE BH='%s'" % p['gbh'],
         "UPDATE DJKU SET TF='J' WHERE BH='%s'" % p['gbh'].rstrip()),
        ('w.company', "DELETE FROM DWKU WHERE BH='%s'" % p['dw'],
         "DELETE FROM DWKU WHERE BH='%s'" % p['dw']),
    ]


def readback_cases(p):
    return [
        ('r.dhhm', "SELECT * FROM DHHM WHERE DHL='8999'", "SELECT * FROM DHHM WHERE DHL='8999'"),
        ('r.phone', "SELECT * FROM PHONE WHERE DHH='9'", "SELECT * FROM PHONE WHERE DHH='9'"),
        ('r.xfku', "SELECT * FROM XFKU WHERE INTIME='10:20:30'",
         "SELECT * FROM XFKU WHERE INTIME='10:20:30'"),
        # The call log's {MM/DD/YY} date: a two-digit year of a call lies in this century.
        ('r.dhfku', "SELECT * FROM DHFKU WHERE NUM=999001",
         "SELECT * FROM DHFKU WHERE NUM=999001"),
        ('r.hzku', "SELECT * FROM HZKU WHERE BC='A01'", "SELECT * FROM HZKU WHERE BC='A01'"),
        ('r.sjhc', "SELECT TITL,DBF1,FIEL1,VAL1,DBF2,FIEL2,VAL2 FROM _SJHC",
         "SELECT TITL,DBF1,FIEL1,VAL1,DBF2,FIEL2,VAL2 FROM _SJHC"),
        ('r.archive', "SELECT * FROM KFKU2003", "SELECT * FROM KFKU2003"),
    ]


def prepare_phase2(datadir):
    """The tables the service makes before it writes: the audit's empty report table (520-byte
    header, no terminator) and an empty archive with the structure of KFKU."""
    header = bytearray(520)
    header[0] = 0x30
    struct.pack_into('<IHH', header, 4, 0, 520, 117)
    at, disp = 32, 1
    for name, width in (('TITL', 60), ('DBF1', 8), ('FIEL1', 10), ('VAL1', 10), ('DBF2', 8),
                        ('FIEL2', 10), ('VAL2', 10)):
        header[at:at + len(name)] = name.encode()
        header[at + 11] = ord('C')
        struct.pack_into('<I', header, at + 12, disp)
        header[at + 16] = width
        at, disp = at + 32, disp + width
    with open(os.path.join(datadir, '_SJHC.DBF'), 'wb') as out:
        out.write(header)
    with open(find_table(datadir, 'KFKU'), 'rb') as src:
        head = bytearray(src.read(32))
        head += src.read(struct.unpack_from('<H', head, 8)[0] - 32)
    struct.pack_into('<I', head, 4, 0)
    with open(os.path.join(datadir, 'KFKU2003.DBF'), 'wb') as out:
        out.write(bytes(head) + b'\x1a')


def cases_for(phase, p):
    if phase == 1:
        return [(i, v, s, 'query') for i, v, s in query_cases(p)]
    if phase == 2:
        return [(i, v, s, 'exec') for i, v, s in write_cases(p)]
    return [(i, v, s, 'query') for i, v, s in query_cases(p) + readback_cases(p)]


# Normalising one value by the engine column's ODBC type and decimals.
NUMERIC_TYPES = {2, 3, 4, 5, 6, 7, 8, -5}


def normal(value, sqltype, decimals):
    if value is None:
        return None
    if sqltype in NUMERIC_TYPES:
        text = value if isinstance(value, str) else repr(value)
        if not text.strip():
            return None
        q = decimal.Decimal(1).scaleb(-max(decimals, 0))
        return str(decimal.Decimal(text.strip()).quantize(q, rounding=decimal.ROUND_HALF_UP))
    if sqltype == 91:
        text = str(value).strip()
        return text or None
    if sqltype == -7:
        return str(int(value) if not isinstance(value, str) else int(value or 0))
    return str(value).rstrip(' ')


def read_results(path):
    results = {}
    with open(path, encoding='ascii') as f:
        for line in f:
            parts = line.rstrip('\n').split('\t')
            rid, status, rowcount = parts[0], int(parts[1]), int(parts[2])
            entry = {'status': status, 'rowcount': rowcount}
            if len(parts) > 3:
                entry['types'] = [int(t) for t in parts[3].split(',') if t]
                entry['decimals'] = [int(t) for t in parts[4].split(',') if t]
                rows = []
                for row in (parts[5].split(';') if len(parts) > 5 and parts[5] else []):
                    rows.append([None if v == '~' else bytes.fromhex(v[1:]).decode('gbk')
                                 for v in row.split(',')])
                entry['rows'] = rows
            results[rid] = entry
    return results


def main():
    command, datadir, phase, today = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    if command == 'list' and phase == 2:
        prepare_phase2(datadir)
    db, widths = load(datadir)
    p = parameters(db, widths, today)
    cases = cases_for(phase, p)
    if command == 'list':
        for rid, vfp, lite, kind in cases:
            expected = ''
            if kind == 'exec':
                expected = str(db.execute(lite).rowcount)
            print('%s\t%s\t%s\t%s' % (rid, kind, vfp.encode('gbk').hex(), expected))
        return 0
    results = read_results(sys.argv[5])
    failures = 0
    for rid, vfp, lite, kind in cases:
        if kind != 'query':
            continue
        got = results.get(rid)
        if got is None or got['status'] < 0:
            print('FAIL %s: the engine did not run it: %s' % (rid, vfp))
            failures += 1
            continue
        types, decs = got['types'], got['decimals']
        cursor = db.execute(lite)
        if len(cursor.description) != len(types):
            print('FAIL %s: %d columns, SQLite %d' % (rid, len(types), len(cursor.description)))
            failures += 1
            continue
        want = sorted((tuple(normal(v, t, d) for v, t, d in zip(row, types, decs))
                       for row in cursor.fetchall()), key=repr)
        have = sorted((tuple(normal(v, t, d) for v, t, d in zip(row, types, decs))
                       for row in got['rows']), key=repr)
        if want != have:
            failures += 1
            print('FAIL %s: %s' % (rid, vfp))
            only_engine = [r for r in have if r not in want]
            only_sqlite = [r for r in want if r not in have]
            print('  engine %d rows, SQLite %d rows' % (len(have), len(want)))
            for r in only_engine[:5]:
                print('  engine only: %r' % (r,))
            for r in only_sqlite[:5]:
                print('  SQLite only: %r' % (r,))
        else:
            print('ok %s: %d rows' % (rid, len(have)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
