// The installer transaction's stores in memory, for install_recovery_driver:
// files, PATH and the Apps entry, which count their changes on one clock
// and kill the run, by throwing Killed, at the change the clock is set to.
// A kill part way through a write leaves it torn, as a real one may.

#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packaging/windows/install_transaction.h"
#include "packaging/windows/sha256.h"

// The process ending where it stands.
struct Killed {};

// Counts the changes the run makes, and kills it at the one asked for.
struct Clock {
    long steps = 0;
    long kill_at = 0;
    bool killed = false;
    // True when this change is the one the run dies in.
    bool dies()
    {
        if (kill_at != 0 && ++steps == kill_at) {
            killed = true;
            return true;
        }
        return false;
    }
    void change()
    {
        if (dies()) {
            throw Killed{};
        }
    }
};

struct Node {
    bool folder;
    std::string bytes;
    // A folder's own, which a rename keeps: what tells it from another
    // put in its place.
    long identity = 0;
    bool operator==(const Node& other) const
    {
        return folder == other.folder && bytes == other.bytes;
    }
};

inline std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class MemoryFiles : public FileStore {
  public:
    explicit MemoryFiles(Clock& clock) : clock_(clock)
    {
    }
    std::map<std::wstring, Node> nodes;
    // A folder whose own names cannot change, as a read-only share's: what
    // it holds may.
    std::wstring read_only;

    bool exists(const std::wstring& path) override
    {
        return nodes.count(path) != 0;
    }
    bool is_folder(const std::wstring& path) override
    {
        return exists(path) && nodes[path].folder;
    }
    std::optional<std::string> sha256(const std::wstring& path) override
    {
        if (!exists(path) || nodes[path].folder) {
            return std::nullopt;
        }
        return sha256_hex(nodes[path].bytes);
    }
    std::vector<std::wstring> names(const std::wstring& folder) override
    {
        std::vector<std::wstring> found;
        for (const std::wstring& path : under(folder)) {
            const std::wstring name = path.substr(folder.size() + 1);
            if (name.find(L'\\') == std::wstring::npos) {
                found.push_back(name);
            }
        }
        return found;
    }
    bool rename(const std::wstring& from, const std::wstring& to) override
    {
        if (!exists(from) || exists(to) || !is_folder(parent(to)) || parent(to) == read_only ||
            parent(from) == read_only) {
            return false;
        }
        clock_.change();
        const std::vector<std::wstring> moved = under(from);
        nodes[to] = nodes[from];
        nodes.erase(from);
        for (const std::wstring& path : moved) {
            nodes[to + path.substr(from.size())] = nodes[path];
            nodes.erase(path);
        }
        return true;
    }
    bool remove_file(const std::wstring& path) override
    {
        if (!exists(path) || nodes[path].folder) {
            return false;
        }
        clock_.change();
        nodes.erase(path);
        return true;
    }
    bool make_folder(const std::wstring& path) override
    {
        if (exists(path) || !is_folder(parent(path)) || parent(path) == read_only) {
            return false;
        }
        clock_.change();
        nodes[path] = {true, "", ++identities_};
        return true;
    }
    bool remove_folder(const std::wstring& path) override
    {
        if (!is_folder(path) || !under(path).empty() || parent(path) == read_only) {
            return false;
        }
        clock_.change();
        nodes.erase(path);
        return true;
    }
    std::optional<std::string> folder_identity(const std::wstring& path) override
    {
        return is_folder(path) ? std::optional<std::string>(std::to_string(nodes[path].identity))
                               : std::nullopt;
    }
    // Another folder put in PATH's place, as a process of someone else's
    // might, holding what they hold.
    void replace_folder(const std::wstring& path)
    {
        nodes[path].identity = ++identities_;
    }
    std::optional<std::wstring> read_text(const std::wstring& path) override
    {
        if (!exists(path) || nodes[path].folder) {
            return std::nullopt;
        }
        const std::string& bytes = nodes[path].bytes;
        return std::wstring(bytes.begin(), bytes.end());
    }
    // A kill part way writes part of the text: a torn block.
    bool append_text(const std::wstring& path, const std::wstring& text) override
    {
        if (is_folder(path) || !is_folder(parent(path))) {
            return false;
        }
        const bool dies = clock_.dies();
        const std::string bytes = narrow(text);
        nodes[path].bytes += dies ? bytes.substr(0, bytes.size() / 2) : bytes;
        if (dies) {
            throw Killed{};
        }
        return true;
    }
    // What NSIS writes into the staging folder, a file at a time; a kill
    // leaves the file cut short.
    void extract(const std::wstring& path, const std::string& bytes)
    {
        const bool dies = clock_.dies();
        nodes[path] = {false, dies ? bytes.substr(0, bytes.size() / 2) : bytes};
        if (dies) {
            throw Killed{};
        }
    }

  private:
    static std::wstring parent(const std::wstring& path)
    {
        return path.substr(0, path.rfind(L'\\'));
    }
    std::vector<std::wstring> under(const std::wstring& folder) const
    {
        std::vector<std::wstring> found;
        const std::wstring start = folder + L"\\";
        for (auto node = nodes.lower_bound(start);
             node != nodes.end() && node->first.compare(0, start.size(), start) == 0; ++node) {
            found.push_back(node->first);
        }
        return found;
    }
    Clock& clock_;
    long identities_ = 0;
};

// PATH as its entries, our folders compared as text: the spellings of a
// folder are path-properties' matter, not this test's.
class MemoryPath : public PathEditor {
  public:
    explicit MemoryPath(Clock& clock) : clock_(clock)
    {
    }
    std::optional<std::vector<std::wstring>> value;

    std::optional<std::string> add_word(const std::wstring& folder) override
    {
        if (!value) {
            return "created";
        }
        for (const std::wstring& entry : *value) {
            if (entry == folder) {
                return "present";
            }
        }
        return "added";
    }
    std::vector<std::wstring> folders() override
    {
        return value.value_or(std::vector<std::wstring>{});
    }
    std::optional<std::string> edit(const std::wstring& action, const std::wstring& folder) override
    {
        if (action == L"add") {
            const std::string word = *add_word(folder);
            if (word != "present") {
                clock_.change();
                if (!value) {
                    value.emplace();
                }
                value->push_back(folder);
            }
            return word;
        }
        for (auto entry = value ? value->rbegin() : decltype(value->rbegin()){};
             value && entry != value->rend(); ++entry) {
            if (*entry == folder) {
                clock_.change();
                value->erase(std::next(entry).base());
                if (action == L"remove-created" && value->empty()) {
                    value.reset();
                    return "deleted";
                }
                return "removed";
            }
        }
        return "missing";
    }

  private:
    Clock& clock_;
};

// The entry's values are written one at a time: a kill part way leaves
// the new folder beside the old record.
class MemoryEntry : public EntryStore {
  public:
    explicit MemoryEntry(Clock& clock) : clock_(clock)
    {
    }
    std::optional<Entry> entry;

    std::optional<Entry> read() override
    {
        return entry;
    }
    bool write(const Entry& written) override
    {
        if (clock_.dies()) {
            Entry torn = entry.value_or(Entry{});
            torn.folder = written.folder;
            entry = torn;
            throw Killed{};
        }
        entry = written;
        return true;
    }
    bool remove() override
    {
        clock_.change();
        entry.reset();
        return true;
    }

  private:
    Clock& clock_;
};
