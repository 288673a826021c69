// Maps a client's file name to a host path (service form, "\" separators) in a 128-byte buffer.
//
// Modes 210 and 211 are the picture folders JPG0..JPG9: the first that already holds a file of
// that name, else the folder of the current year's last digit (created when missing). Other
// modes: a name holding ".LOG" goes to the log directory, a full path (drive letter or a
// leading "/") is taken as it is, anything else is relative to the data directory.
//
// A name that does not fit the buffer gives an empty path, which no file operation accepts.
// Any thread may call it.
#pragma once

#include <cstddef>

const size_t kPathSize = 128;

void buildPath(const char* name, char* out, int mode);
