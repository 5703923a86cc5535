// The stores of the installer's transaction on Windows itself: the file
// system, the user's Path value and the Apps & Features entry in the
// registry (install_files.h, path_value.h and install_transaction.h say
// what each must do).

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "install_files.h"
#include "install_transaction.h"
#include "path_value.h"

// The Path value under HKCU\Environment, through KEY.
class RegistryPath : public PathStore {
  public:
    explicit RegistryPath(HKEY key) : key_(key)
    {
    }
    bool read(std::optional<std::wstring>& text, bool& expandable) override;
    bool write(const std::wstring& text, bool expandable) override;
    bool remove() override;

  private:
    HKEY key_;
};

// The user's PATH, opened for each edit.
class UserPathEditor : public PathEditor {
  public:
    std::optional<std::string> edit(const std::wstring& action,
                                    const std::wstring& folder) override;
    std::optional<std::string> add_word(const std::wstring& folder) override;
    std::vector<std::wstring> folders() override;
};

// The entry under HKCU\KEY.
class RegistryEntry : public EntryStore {
  public:
    explicit RegistryEntry(std::wstring key) : key_(std::move(key))
    {
    }
    std::optional<Entry> read() override;
    bool write(const Entry& entry) override;
    bool remove() override;

  private:
    std::wstring key_;
};

class Win32Files : public FileStore {
  public:
    bool exists(const std::wstring& path) override;
    bool is_folder(const std::wstring& path) override;
    std::optional<std::string> sha256(const std::wstring& path) override;
    std::vector<std::wstring> names(const std::wstring& folder) override;
    bool rename(const std::wstring& from, const std::wstring& to) override;
    bool remove_file(const std::wstring& path) override;
    bool make_folder(const std::wstring& path) override;
    bool remove_folder(const std::wstring& path) override;
    std::optional<std::string> folder_identity(const std::wstring& path) override;
    std::optional<std::wstring> read_text(const std::wstring& path) override;
    bool append_text(const std::wstring& path, const std::wstring& text) override;
};
