// For the helper built for the installer's test alone: the transaction's
// stores in its `install` run, stopped before their Nth change, where COUNTLOOP_HELPER_STOP_AT=N
// asks for it, once the file that COUNTLOOP_HELPER_STOPPED names is made,
// and until the test removes it: so that a test can kill the installer
// there, as a crash or a power cut would stop it, or change what it is
// about to work on.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

#include "packaging/windows/install_transaction.h"

class StopClock {
  public:
    // Counting in the run of the helper that ACTIVE says, `install`.
    explicit StopClock(bool active)
    {
        const char* stop_at = std::getenv("COUNTLOOP_HELPER_STOP_AT");
        stop_at_ = active && stop_at ? std::strtol(stop_at, nullptr, 10) : 0;
    }

    void change()
    {
        if (stop_at_ == 0 || ++changes_ != stop_at_) {
            return;
        }
        if (const char* signal = std::getenv("COUNTLOOP_HELPER_STOPPED")) {
            CloseHandle(CreateFileA(signal, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            while (GetFileAttributesA(signal) != INVALID_FILE_ATTRIBUTES) {
                Sleep(50);
            }
        }
    }

  private:
    long stop_at_ = 0;
    long changes_ = 0;
};

class StoppingFiles : public FileStore {
  public:
    StoppingFiles(FileStore& files, StopClock& clock) : files_(files), clock_(clock)
    {
    }
    bool exists(const std::wstring& path) override
    {
        return files_.exists(path);
    }
    bool is_folder(const std::wstring& path) override
    {
        return files_.is_folder(path);
    }
    std::optional<std::string> sha256(const std::wstring& path) override
    {
        return files_.sha256(path);
    }
    std::vector<std::wstring> names(const std::wstring& folder) override
    {
        return files_.names(folder);
    }
    std::optional<std::wstring> read_text(const std::wstring& path) override
    {
        return files_.read_text(path);
    }
    std::optional<std::string> folder_identity(const std::wstring& path) override
    {
        return files_.folder_identity(path);
    }
    bool rename(const std::wstring& from, const std::wstring& to) override
    {
        clock_.change();
        return files_.rename(from, to);
    }
    bool remove_file(const std::wstring& path) override
    {
        clock_.change();
        return files_.remove_file(path);
    }
    bool make_folder(const std::wstring& path) override
    {
        clock_.change();
        return files_.make_folder(path);
    }
    bool remove_folder(const std::wstring& path) override
    {
        clock_.change();
        return files_.remove_folder(path);
    }
    bool append_text(const std::wstring& path, const std::wstring& text) override
    {
        clock_.change();
        return files_.append_text(path, text);
    }

  private:
    FileStore& files_;
    StopClock& clock_;
};

class StoppingEntry : public EntryStore {
  public:
    StoppingEntry(EntryStore& entry, StopClock& clock) : entry_(entry), clock_(clock)
    {
    }
    std::optional<Entry> read() override
    {
        return entry_.read();
    }
    bool write(const Entry& entry) override
    {
        clock_.change();
        return entry_.write(entry);
    }
    bool remove() override
    {
        clock_.change();
        return entry_.remove();
    }

  private:
    EntryStore& entry_;
    StopClock& clock_;
};
