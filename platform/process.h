// Companion programs: start by name and look for running processes.
//
// Started programs belong to no one: a detached reaper collects each one when it ends. Every
// function may be called from any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Finds an executable named `file` (case-insensitively) in workDir, then in each folder of
// PATH, and starts it with `arguments` split as the original platform splits a command line,
// in workDir. Returns a value above 32 when the process was created, else 2 (not found) or 31.
// Children are reaped as soon as they end.
int startProgram(const char* file, const char* arguments, const char* workDir);

// true when a running process's name (comm, or the base name of argv[0]), upper-cased in
// ASCII, equals upperName.
bool isProcessRunning(const char* upperName);

// The arguments of a command line as startProgram passes them: blanks separate, double quotes
// group, backslashes escape only before a quote, "" inside quotes is a literal quote that also
// ends the group ("a""b" c gives one argument a"b c).
std::vector<std::string> splitCommandLine(const char* line);

}  // namespace platform
