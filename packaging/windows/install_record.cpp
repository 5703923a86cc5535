#include "install_record.h"

std::optional<Entry> folder_record(FileStore& files, const std::wstring& folder)
{
    const std::optional<std::wstring> text = files.read_text(inside(folder, folder_record_name));
    std::optional<Entry> entry = text ? parse_folder_record(*text) : std::nullopt;
    if (!entry || !recorded(files, folder, entry->files)) {
        return std::nullopt;
    }
    entry->folder = folder;
    return entry;
}

bool write_folder_record(FileStore& files, const Entry& entry)
{
    const std::wstring path = inside(entry.folder, folder_record_name);
    // Written whole or not at all: a kill part way leaves a block cut
    // short, which is no record, and the journal has this written again.
    return (!files.exists(path) || files.remove_file(path)) &&
           files.append_text(path, folder_record_block(entry));
}

bool forget_folder(FileStore& files, const std::wstring& folder)
{
    if (!files.is_folder(folder) || files.exists(inside(folder, L"uninstall.exe"))) {
        return true;
    }
    const std::wstring path = inside(folder, folder_record_name);
    if (files.exists(path) && !files.remove_file(path)) {
        return false;
    }
    return !files.names(folder).empty() || files.remove_folder(folder);
}
