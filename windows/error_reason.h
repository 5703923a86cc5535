// Why a write failed, in words for the user: the C library's, or the
// system's own where the C library's say nothing.

#pragma once

#include <string>

std::string error_reason(int error);
