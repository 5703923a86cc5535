// Why a write failed, in words for the user.

#pragma once

#include <cstring>
#include <string>

inline std::string error_reason(int error)
{
    return std::strerror(error);
}
