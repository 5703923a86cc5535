// Text the installer hands its helper in an environment variable rather
// than as an argument: the command line the installer got, and a folder as
// it was asked for. An argument would need its quotes, and a backslash
// before its closing quote, escaped, which NSIS's script cannot do, and
// NSIS's own strings would cut a long command line short.

#pragma once

#include <string>

// The value of VARIABLE in this process's environment; empty when it is not
// there.
std::wstring environment_text(const std::wstring& variable);
