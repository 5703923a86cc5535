// The user's Path value as the registry keeps it, behind a seam: the helper
// edits the registry's, and a test driver one that can refuse to be written,
// so that a refusal is shown to reach the installer as a failure.

#pragma once

#include <optional>
#include <string>
#include <string_view>

class PathStore {
  public:
    virtual ~PathStore() = default;
    // TEXT is nullopt where there is no value, and otherwise all of it but
    // its terminator, a NUL inside it too; EXPANDABLE says whether the
    // value is REG_EXPAND_SZ rather than REG_SZ. False when the value cannot
    // be read as text, which must stop the edit.
    virtual bool read(std::optional<std::wstring>& text, bool& expandable) = 0;
    virtual bool write(const std::wstring& text, bool expandable) = 0;
    virtual bool remove() = 0;
};

// Adds FOLDER (ACTION "add") or takes it off ("remove", or "remove-created"
// for a value that adding made), keeping the value's type; a value made new
// is REG_EXPAND_SZ, as Windows makes the user's Path. The word of
// path_edit.h, or nullopt when the store or the edit refused, having
// changed nothing.
std::optional<std::string> edit_stored_path(PathStore& store, std::wstring_view action,
                                            std::wstring_view folder);
