#!/usr/bin/python3
"""Bound columns through the driver manager (unixODBC, called with ctypes as a C client would):
SQLBindCol into SQL_C_CHAR, SQL_C_DOUBLE and SQL_C_WCHAR buffers filled by SQLFetch, a short
buffer truncated with 01004, SQL_ATTR_MAX_ROWS and SQL_ATTR_ROWS_FETCHED_PTR. The values are
compared with pyodbc's reading of the same statement. Data source VFP of $ODBCSYSINI.
Prints what differs; exit status 1 on any difference.
"""
import ctypes
import sys

import pyodbc

SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3 = 200, 3
SQL_ATTR_MAX_ROWS, SQL_ATTR_ROWS_FETCHED_PTR = 1, 26
SQL_C_CHAR, SQL_C_DOUBLE, SQL_C_WCHAR = 1, 8, -8
SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA, SQL_NTS = 0, 1, 100, -3
STATEMENT = "SELECT KFH,XM,FJ FROM DJKU,KFKU WHERE DJKU.KFH=KFKU.KFH.AND.DJKU.TF='T' ORDER BY 1,2"

odbc = ctypes.CDLL("libodbc.so.2")
_h, _p = ctypes.c_void_p, ctypes.c_void_p
odbc.SQLAllocHandle.argtypes = [ctypes.c_short, _h, _p]
odbc.SQLSetEnvAttr.argtypes = [_h, ctypes.c_int, _p, ctypes.c_int]
odbc.SQLSetStmtAttr.argtypes = [_h, ctypes.c_int, _p, ctypes.c_int]
odbc.SQLConnect.argtypes = [_h, ctypes.c_char_p, ctypes.c_short, _p, ctypes.c_short, _p,
                            ctypes.c_short]
odbc.SQLBindCol.argtypes = [_h, ctypes.c_ushort, ctypes.c_short, _p, ctypes.c_long, _p]
odbc.SQLExecDirect.argtypes = [_h, ctypes.c_char_p, ctypes.c_int]
odbc.SQLFetch.argtypes = [_h]
odbc.SQLGetDiagRec.argtypes = [ctypes.c_short, _h, ctypes.c_short, _p, _p, _p, ctypes.c_short, _p]
odbc.SQLFreeHandle.argtypes = [ctypes.c_short, _h]
odbc.SQLDisconnect.argtypes = [_h]
problems = []


def check(what, got, wanted):
    if got != wanted:
        problems.append("%s: got %r, wanted %r" % (what, got, wanted))


def handle(kind, parent):
    h = ctypes.c_void_p()
    check("SQLAllocHandle %d" % kind, odbc.SQLAllocHandle(kind, parent, ctypes.byref(h)), 0)
    return h


def diagnostic_state(stmt):
    state, native, text, length = (ctypes.create_string_buffer(6), ctypes.c_int(),
                                   ctypes.create_string_buffer(512), ctypes.c_short())
    odbc.SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, ctypes.byref(native), text, 512,
                       ctypes.byref(length))
    return state.value.decode()


def bound_rows(dbc, max_rows=0):
    stmt = handle(SQL_HANDLE_STMT, dbc)
    if max_rows:
        odbc.SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, ctypes.c_void_p(max_rows), 0)
    fetched = ctypes.c_ulong(99)
    odbc.SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, ctypes.byref(fetched), 0)
    room, name, price = (ctypes.create_string_buffer(3), ctypes.create_string_buffer(64),
                         ctypes.c_double())
    lengths = [ctypes.c_long() for _ in range(3)]
    odbc.SQLBindCol(stmt, 1, SQL_C_CHAR, room, 3, ctypes.byref(lengths[0]))  # of 4: cut
    odbc.SQLBindCol(stmt, 2, SQL_C_WCHAR, name, 64, ctypes.byref(lengths[1]))
    odbc.SQLBindCol(stmt, 3, SQL_C_DOUBLE, ctypes.byref(price), 8, ctypes.byref(lengths[2]))
    check("SQLExecDirect", odbc.SQLExecDirect(stmt, STATEMENT.encode("gbk"), SQL_NTS), 0)
    rows = []
    while True:
        result = odbc.SQLFetch(stmt)
        if result == SQL_NO_DATA:
            check("rows fetched at the end", fetched.value, 0)
            break
        check("fetch of a cut room number", result, SQL_SUCCESS_WITH_INFO)
        check("its state", diagnostic_state(stmt), "01004")
        check("its full length", lengths[0].value, 4)
        check("rows fetched", fetched.value, 1)
        text = name.raw[:lengths[1].value].decode("utf-16-le")  # SQLWCHAR: 2 bytes
        rows.append((room.value.decode(), text, price.value))
    odbc.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    return rows


def main():
    env = handle(SQL_HANDLE_ENV, None)
    odbc.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, ctypes.c_void_p(SQL_OV_ODBC3), 0)
    dbc = handle(SQL_HANDLE_DBC, env)
    check("SQLConnect", odbc.SQLConnect(dbc, b"VFP", SQL_NTS, None, 0, None, 0), 0)

    reference = pyodbc.connect("DSN=VFP", autocommit=True)
    reference.setdecoding(pyodbc.SQL_CHAR, encoding="gbk")
    reference.setencoding(encoding="gbk")
    wanted = [(r[0][:2], r[1].rstrip(), float(r[2])) for r in reference.execute(STATEMENT)]

    got = [(room, name.rstrip(), price) for room, name, price in bound_rows(dbc)]
    check("bound rows", got, wanted)
    check("rows under SQL_ATTR_MAX_ROWS 3", len(bound_rows(dbc, 3)), min(3, len(wanted)))
    if len(wanted) < 4 or not any(any(ord(c) > 127 for c in row[1]) for row in wanted):
        problems.append("the statement needs rows with Chinese names: %r" % wanted[:3])
    odbc.SQLDisconnect(dbc)
    for p in problems:
        print(p)
    print("%d rows bound, %d problems" % (len(got), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
