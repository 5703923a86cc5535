// How an uninstaller run in place hands the removal of its own file on: it
// cannot delete the program it is running, so a helper of its own, started
// apart from it, does once it has ended.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

// Starts this program again as `finish JOURNAL KEY PID LOCK READY`, with no
// window and none of this process's handles, and waits until it holds the
// named mutex LOCK, which it says by setting the named event READY: true
// then, false when it could not start, or ended first, or a minute went by.
// PID is the uninstaller's, whose end it then waits for.
bool start_finishing(const std::wstring& journal, const std::wstring& key, DWORD pid,
                     const std::wstring& lock, const std::wstring& ready);
