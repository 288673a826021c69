#!/usr/bin/env python3
"""Copies a source tree, writing every non-ASCII character inside a string or character
literal as the octal escapes of its GBK bytes. Compilers without a GBK execution character
set (clang) then build the same bytes that -fexec-charset=GBK gives; comments stay as they
are. Usage: gbk-literals.py SOURCE_ROOT DEST_ROOT DIR...  (only .cpp and .h files change;
other files are copied as they are, and files no longer in SOURCE_ROOT leave the copy)."""
import os
import shutil
import sys


def escape_literals(text):
    out = []
    i, n = 0, len(text)
    state = None  # None, '//', '/*', '"', "'", 'raw'
    raw_end = ''
    while i < n:
        c = text[i]
        if state is None:
            if text.startswith('//', i):
                state = '//'
            elif text.startswith('/*', i):
                state = '/*'
            elif c == 'R' and text.startswith('"', i + 1) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
                paren = text.index('(', i + 2)
                raw_end = ')' + text[i + 2:paren] + '"'
                out.append(text[i:paren + 1])
                i = paren + 1
                state = 'raw'
                continue
            elif c in '"\'':
                state = c
            out.append(c)
        elif state == '//':
            if c == '\n':
                state = None
            out.append(c)
        elif state == '/*':
            if text.startswith('*/', i):
                out.append('*/')
                i += 2
                state = None
                continue
            out.append(c)
        elif state == 'raw':
            if text.startswith(raw_end, i):
                out.append(raw_end)
                i += len(raw_end)
                state = None
                continue
            out.append(c)  # raw literals keep their characters
        else:  # inside "..." or '...'
            if c == '\\':
                out.append(text[i:i + 2])
                i += 2
                continue
            if c == state or c == '\n':
                state = None
                out.append(c)
            elif ord(c) > 127:
                out.append(''.join('\\%03o' % b for b in c.encode('gbk')))
            else:
                out.append(c)
        i += 1
    return ''.join(out)


def main():
    source, dest, dirs = sys.argv[1], sys.argv[2], sys.argv[3:]
    for top in dirs:
        src_top = os.path.join(source, top)
        if os.path.isfile(src_top):
            os.makedirs(os.path.dirname(os.path.join(dest, top)) or dest, exist_ok=True)
            shutil.copy2(src_top, os.path.join(dest, top))
            continue
        for folder, _, files in os.walk(src_top):
            rel = os.path.relpath(folder, source)
            os.makedirs(os.path.join(dest, rel), exist_ok=True)
            for name in files:
                src = os.path.join(folder, name)
                dst = os.path.join(dest, rel, name)
                if name.endswith(('.cpp', '.h')):
                    with open(src, encoding='utf-8') as f:
                        text = escape_literals(f.read())
                    if os.path.exists(dst):
                        with open(dst, encoding='utf-8') as f:
                            if f.read() == text:
                                continue  # unchanged: keep the time stamp for make
                    with open(dst, 'w', encoding='utf-8') as f:
                        f.write(text)
                else:
                    shutil.copy2(src, dst)
        # Files removed from the tree go from the copy too (the build globs its folders).
        for folder, _, files in os.walk(os.path.join(dest, top)):
            rel = os.path.relpath(folder, dest)
            for name in files:
                if not os.path.exists(os.path.join(source, rel, name)):
                    os.remove(os.path.join(folder, name))


if __name__ == '__main__':
    main()
