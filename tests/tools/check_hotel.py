"""Independent checks of a generated demo hotel, read with dbfread.

usage: check_hotel.py DIR

Checks that every table has the reference layout (columns, types, widths, in order), that
the cross-table rules of the consistency audit hold, and that the listings the daily
summary runs for the open business day find rows. Prints one line per failed rule and
exits 1 when any failed.
"""
import collections
import datetime
import os
import sys

import dbfread

# The reference layout, column by column.
C, N, D, L = 'C', 'N', 'D', 'L'
LAYOUT = {
    'KFKU': 'KFH C4, FJLX C4, ZH C3, SZ N2.0, KBH C7, FJ N8.2',
    'DJKU': 'TF C1, BH C10, KFH C4, XM C8, DJRQ D8, DJSJ C5, DATER D8, JZSJ C5, HNAME C4, RS N2.0',
    'XFKU': 'TF C1, XFXM C3, CZY C3, NAME C20, SL N6.0, DATER D8, INTIME C8, XFJE N10.2, '
            'ZJE N10.2, BH C10, KFH C4, XM C8, JZDATE D8, JZH C10, PZH C10, INBH C10, '
            'OUTBH C10, BZ C80',
    'HZKU': 'DATER D8, BC C3, ZCK N12.2, YFK N12.2, ZHJ N12.2, ZHC N12.2, ZQD N12.2, '
            'ZDW N12.2, ZJZ N12.2, ZJC N12.2, LKS N4.0, LKZ N4.0, KFS N4.0, KFL N6.2, '
            'BY3 N10.2, QCY N10.2, XK1 N10.2, XK2 N10.2, XCY N10.2, XMS N10.2, XXY N10.2, '
            'ZIC N10.2, ZIZ N10.2, BIC N10.2, BS1 N10.2, BY1 N10.2, BY2 N10.2',
    'DHFKU': 'NUM N10.0, DATER D8, TIME C8, DHL C10, DHS C4, USER C10, BM C10, XFJE N8.2, '
             'DHHM C23, BZ C50, TF C1, TYPE C10, ID N1.0, NAME C8',
    'DHHM': 'DHL C10, DHS C4, USER C10, BM C10, FWF L1, FJF L1',
    'PHONE': 'DHH C6, TA N5.0, DJA N6.2, TB N5.0, DJB N6.2, KA N5.2, FJF N6.2, KB C2, MF L1, '
             'C_NAME C20, TYPE C10',
    'DHFKL': 'NUM C2, TIME1 C8, TIME2 C8, KL1 N4.2, TIME3 C8, TIME4 C8, KL2 N4.2, DATE C39, '
             'KL3 N4.2, DOW C19, KL4 N4.2',
    'ICK': 'TF C1, BH C10, KFH C6, XM C8, CODE C16, CDATE D8, HDATE D8',
    'VIPXF': 'TF C1, XH C10, XFJE N10.2, JZH C10, DATER D8, TYPE C2',
    'VIPDICT': 'XH C10, XM C8, YE N10.2',
    'CYYDD': 'TF C1, BH C10, YSK N10.2, DATER D8, SJ C8',
    'CDYDD': 'TF C1, BH C10, DM C6, DJ N8.2, SL N6.2, CYS N3.0, DATER D8',
    'DWKU': 'BH C10, DWMC C30',
    'FP': 'TF C1, LB C3, PZH C10, XFJE N10.2, DATER D8',
    'YDKU': 'TF C1, YDRQ D8, XM C8, KFH C4, RS N2.0',
    'SYSTEM': 'HOTEL C30, ID C10, IC C10, IF C10, IE C12, YJAUTO C1, VIP C1, DATER D8',
    'SYSDM': 'LB C4, DM C6, NAME C20',
    'PAPESIZE': 'NAME C20, WIDTH N6.1, HEIGHT N6.1',
    'JFFDB': 'DM C4, NAME C20, RATE N6.2',
    'SPDICT': 'DM C3, NAME C20, DJ N8.2',
}

failures = []


def fail(rule, detail):
    failures.append('%s: %s' % (rule, detail))


def load(folder, name):
    table = dbfread.DBF(os.path.join(folder, name + '.DBF'), encoding='gbk',
                        char_decode_errors='strict', load=True)
    want = [c.strip() for c in LAYOUT[name].split(',')]
    got = []
    for f in table.fields:
        shape = f.type + (str(f.length) if f.type != N else '%d.%d' % (f.length, f.decimal_count))
        got.append('%s %s' % (f.name, shape))
    if got != want:
        fail('layout', '%s has %s' % (name, got))
    if table.header.dbversion != 0x30 or table.header.language_driver != 0x7A:
        fail('layout', '%s is not a code page 936 Visual FoxPro table' % name)
    rows = []
    for r in table.records:
        rows.append({k: (v.rstrip() if isinstance(v, str) else v) for k, v in r.items()})
    return rows


def cents(x):
    return int(round(x * 100))


def dtos(d):
    return d.strftime('%Y%m%d') if d else ''


def check(folder):
    t = {name: load(folder, name) for name in LAYOUT}
    kfku, djku, xfku = t['KFKU'], t['DJKU'], t['XFKU']
    day = max(r['DATER'] for r in t['HZKU']) + datetime.timedelta(days=1)
    D = dtos(day)
    staying = [g for g in djku if g['TF'] == 'T']
    by_bh = {g['BH']: g for g in djku}
    rooms = {r['KFH']: r for r in kfku}

    # Rooms and their guests.
    heads = collections.Counter(g['KFH'] for g in staying)
    for r in kfku:
        occupied = r['ZH'] == 'E02'
        if occupied != (r['SZ'] > 0) or occupied != bool(r['KBH']):
            fail('room status', r['KFH'])
        if occupied and heads[r['KFH']] != r['SZ']:
            fail('head count', '%s SZ %d, guests %d' % (r['KFH'], r['SZ'], heads[r['KFH']]))
    for g in staying:
        room = rooms.get(g['KFH'])
        if not room or room['ZH'] != 'E02':
            fail('guest in a room not occupied', g['BH'])
        elif g['BH'][:7] != room['KBH']:
            fail('group account', '%s %s' % (g['KFH'], g['BH']))
        if not (len(g['BH']) == 10 and g['BH'].isdigit()):
            fail('registration number', g['BH'])

    # Charges.
    dwku = {r['BH'] for r in t['DWKU']}
    orders = {r['BH']: r for r in t['CYYDD']}
    settled = collections.defaultdict(int)
    for x in xfku:
        if x['XFXM'][:1] not in ('Z', 'B', 'X'):
            fail('charge item', x['XFXM'])
        if not x['BH'] or not x['DATER']:
            fail('charge without account or date', x)
        if x['TF'] != 'T' and x['XFJE'] != 0 and (not x['JZH'] or not x['JZDATE']):
            fail('settled charge without settlement', x['BH'])
        if x['TF'] == 'T' and x['BH'] in by_bh and by_bh[x['BH']]['TF'] not in ('T', 'G'):
            fail('open charge of a guest who left', x['BH'])
        if x['TF'] == 'J' and x['JZH']:
            settled[x['JZH']] += cents(x['XFJE'])
        first = x['BH'][:1]
        if first not in 'DXCSH' and x['BH'] not in by_bh:
            fail('bill without owner', x['BH'])
        if first == 'D' and x['BH'] not in dwku:
            fail('bill of no company', x['BH'])
        if first in 'CSH' and x['BH'] not in orders:
            fail('bill of no order', x['BH'])
    for jzh, total in settled.items():
        if total != 0:
            fail('settlement not balanced', '%s %d' % (jzh, total))

    # Signed bills, transfers and deposits of the open day.
    for x in xfku:
        if dtos(x['DATER']) == D and x['BH'][:1] == 'D' and x['INBH'][:1] in ('C', 'S', 'H'):
            o = orders.get(x['INBH'])
            if not o or cents(o['YSK']) != cents(x['XFJE']):
                fail('signed bill', x['INBH'])
    out = collections.defaultdict(int)
    into = collections.defaultdict(int)
    for x in xfku:
        if x['TF'] == 'Z' and dtos(x['JZDATE']) == D:
            if x['XFXM'][:2] in ('BY', 'BS'):
                fail('deposit transferred', x['PZH'])
            else:
                out[x['JZH']] += cents(x['XFJE'] + x['ZJE'])
        if x['PZH'] and x['XFXM'][:1] != 'B':
            into[x['PZH']] += cents(x['XFJE'] + x['ZJE'])
    for jzh, total in out.items():
        if into.get(jzh) != total:
            fail('transfer', '%s out %d in %s' % (jzh, total, into.get(jzh)))

    # Key cards.
    for k in t['ICK']:
        if k['TF'] != 'T' or k['CODE'][:2] == 'F8':
            continue
        g = by_bh.get(k['BH'])
        if g is None:
            if k['BH'].isdigit():
                fail('card without guest', k['BH'])
        elif g['TF'] != 'T' or g['HNAME']:
            fail('card of a guest who left', k['BH'])
        elif not k['HDATE'] and k['KFH'] != g['KFH']:
            fail('card for another room', k['BH'])

    # Gold cards and vouchers.
    system = t['SYSTEM']
    if len(system) != 1:
        fail('settings', 'SYSTEM has %d records' % len(system))
    vip = t['VIPXF']
    cards = {c['XH']: c for c in t['VIPDICT']}
    vip_by_jzh = collections.defaultdict(int)
    balance = collections.defaultdict(int)
    transfers = collections.defaultdict(int)
    for v in vip:
        if v['XFJE']:
            vip_by_jzh[v['JZH']] += cents(v['XFJE'])
        balance[v['XH']] += cents(v['XFJE'])
        if v['TYPE'][:1] == '3':
            transfers[v['JZH']] += cents(v['XFJE'])
        if dtos(v['DATER']) == D and v['XH'] not in cards:
            fail('gold card bill of no card', v['XH'])
    for jzh, total in transfers.items():
        if total:
            fail('gold card transfer', jzh)
    for xh, c in cards.items():
        if cents(c['YE']) != balance[xh]:
            fail('gold card balance', xh)
    gold = collections.defaultdict(int)
    for x in xfku:
        if dtos(x['DATER']) == D and x['XFXM'] in ('ZIZ', 'ZIC', 'BIC'):
            gold[x['JZH']] += cents(x['XFJE'])
    for jzh, total in gold.items():
        if vip_by_jzh.get(jzh) != total:
            fail('gold card settlement', jzh)
    vouchers = {(f['PZH'], dtos(f['DATER'])): f for f in t['FP']
                if f['LB'] == 'BY2' and f['TF'] == 'J'}
    for x in xfku:
        if x['XFXM'] == 'BY2' and dtos(x['DATER']) == D and x['XFJE'] < 0:
            f = vouchers.get((x['PZH'], D))
            if not f or cents(f['XFJE']) != -cents(x['XFJE']):
                fail('prepaid voucher', x['PZH'])

    # Orders of the open day have their bills.
    inbh = {x['INBH'] for x in xfku}
    bh = {x['BH'] for x in xfku}
    for o in t['CYYDD']:
        if dtos(o['DATER']) == D and o['TF'] in ('D', 'J'):
            if (o['TF'] == 'D' and o['BH'] not in inbh) or (o['TF'] == 'J' and o['BH'] not in bh):
                fail('order without settlement', o['BH'])

    # Call billing finds an extension for every room, a rate for every number dialled and
    # the time-band schemes the rates name; every charge item is in the item dictionary.
    extensions = {(h['DHS'], h['USER'], h['BM']) for h in t['DHHM']}
    for r in kfku:
        if (r['KFH'], r['KFH'], '客房') not in extensions:
            fail('extension', r['KFH'])
    prefixes = {p['DHH'] for p in t['PHONE']}
    bands = {b['NUM'] for b in t['DHFKL']}
    for p in t['PHONE']:
        if p['KB'] not in ('', '0') and p['KB'] not in bands:
            fail('time bands', p['DHH'])
    for c in t['DHFKU']:
        if c['DHHM'][:2] not in prefixes and c['DHHM'][:1] not in prefixes:
            fail('call rate', c['DHHM'])
    items = {i['DM'] for i in t['SPDICT']}
    for code in {x['XFXM'] for x in xfku} - items:
        fail('charge item not in the dictionary', code)

    # The daily summary of the open day finds rows for every listing.
    def minutes(hhmm):
        return int(hhmm[:2] or 0) * 60 + int(hhmm[3:5] or 0) if hhmm else 0
    on_day = [x for x in xfku if dtos(x['DATER']) == D]
    listings = {
        'gold card balances': vip,
        'open vouchers': [x for x in xfku if x['TF'] == 'T' and x['XFXM'] == 'BY2'],
        'open charges': [x for x in xfku if x['TF'] == 'T' and x['XFXM'][:1] in 'XZ'],
        'open meals': [x for x in xfku if x['TF'] == 'T' and x['XFXM'] == 'XCY'],
        'open company charges': [x for x in xfku if x['TF'] == 'T' and x['BH'][:1] == 'D'],
        'company charges of the day': [x for x in on_day if x['BH'][:1] == 'D'
                                       and x['XFXM'][:1] in 'XZ'],
        'settled on the day': [x for x in xfku if dtos(x['JZDATE']) == D and x['TF'] == 'J'
                               and x['XFXM'][:1] in 'XZ'],
        'meals settled on the day': [x for x in xfku if dtos(x['JZDATE']) == D
                                     and x['XFXM'] == 'XCY'],
        'arrivals that stayed': [g for g in djku if dtos(g['DJRQ']) == D and (
            dtos(g['DATER']) > D or minutes(g['JZSJ']) - minutes(g['DJSJ']) > 60)],
        'guests in house': [g for g in staying if dtos(g['DJRQ']) < D],
        'room rates of the day': [x for x in on_day if x['XFXM'] == 'XK1' and x['BH'][:1].isdigit()
                                  and (x['XFJE'] > 0 or x['CZY'] == '000')],
        'open payments of the day': [x for x in on_day if x['XFXM'][:2] == 'BS'
                                     and x['TF'] == 'T'],
        'earlier payments settled': [x for x in xfku if x['XFXM'][:2] == 'BS'
                                     and dtos(x['JZDATE']) == D and x['JZDATE'] > x['DATER']],
        'restaurant lines': [c for c in t['CDYDD'] if dtos(c['DATER']) == D and c['TF'] == 'J'
                             and c['BH'][:1] == 'C' and c['DM'][:1] in 'XYZ'],
    }
    for name, rows in listings.items():
        if not rows:
            fail('daily summary', 'no rows for %s on %s' % (name, D))
    print('checked %d tables, open day %s, %d charges' % (len(t), D, len(xfku)))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    check(sys.argv[1])
    for f in failures[:40]:
        print('FAIL ' + f)
    if len(failures) > 40:
        print('FAIL ... %d more' % (len(failures) - 40))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
