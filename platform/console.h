#pragma once
// The program's side of its console: its arguments, the requests to stop a
// run, the terminal's width.
#include <string>
#include <vector>

// The arguments after the program's name, as UTF-8 (on Windows taken from the
// wide command line: argv holds them in the ANSI code page, where a Cyrillic
// name is lost).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Text goes to the console as UTF-8 (with its escape sequences understood),
// and a closed pipe on stdout or stderr makes the write fail instead of ending
// the program, so that a run whose output nobody reads still finishes its map.
void SetUpConsole();

// Ctrl-C, a closed terminal and a plain kill stop the run; a second request
// ends the program at once.
void InstallStopHandlers();
// The signal that asked the run to stop (SIGINT for Ctrl-C on every system,
// so that the exit status is 130 alike), or 0.
int StopSignal();

// Columns of the terminal on that descriptor, or 0 when it is none.
int TerminalWidth(int fd);

// This process's id, as the system shows it.
long CurrentProcessId();
