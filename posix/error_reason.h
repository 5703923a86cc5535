// Why a write failed, in words for the user.

#pragma once

#include <cstring>
#include <string>

// 0 is a failed stream that set no error, which strerror would call success.
inline std::string error_reason(int error)
{
    return error == 0 ? "unknown error" : std::strerror(error);
}
