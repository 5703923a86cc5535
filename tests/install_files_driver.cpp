// Runs the installer helper's file transaction on a file system in memory
// that fails the steps it is told to, so that every failure of every step
// can be shown to leave the files whole.
//
//     install_files_driver < CASES
//
// A case is lines of tab-separated UTF-8 fields, bytes in hex:
//
//     folder PATH                 a folder
//     file PATH BYTES             a file
//     locked PATH BYTES           a file that cannot be read
//     fail N                      the Nth rename, removal or new folder fails
//     do OP ARGS...               ends the case: record FOLDER NAME...,
//                                 recorded FOLDER RECORD, swap STAGING
//                                 FOLDER RECORD, retire FOLDER RECORD LEAVE...,
//                                 parse RECORD
//     hash BYTES COUNT            a case of its own: BYTES COUNT times over,
//                                 fed to the hash in pieces of many sizes
//
// For each, standard output gets "status N TEXT", "calls N" (the changes
// tried) and the store's paths after, in the form they came in, then "end";
// a parse's TEXT is the record as read, NAME:HEX joined by "|", or "none";
// a hash gets "digest HEX" and "end". Exits 2 on input it cannot read.

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "packaging/windows/install_files.h"
#include "packaging/windows/sha256.h"
#include "tests/utf8.h"

namespace {

struct Node {
    enum class Kind { folder, file, locked } kind;
    std::string bytes;
};

class MemoryFiles : public FileStore {
  public:
    std::map<std::wstring, Node> nodes;
    std::set<int> failing;
    int calls = 0;

    bool exists(const std::wstring& path) override
    {
        return nodes.count(path) != 0;
    }

    bool is_folder(const std::wstring& path) override
    {
        const auto found = nodes.find(path);
        return found != nodes.end() && found->second.kind == Node::Kind::folder;
    }

    std::optional<std::string> sha256(const std::wstring& path) override
    {
        const auto found = nodes.find(path);
        if (found == nodes.end() || found->second.kind != Node::Kind::file) {
            return std::nullopt;
        }
        return sha256_hex(found->second.bytes);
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
        if (fails() || !exists(from) || exists(to) || !is_folder(parent(to)) ||
            to.compare(0, from.size() + 1, from + L"\\") == 0) {
            return false;
        }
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
        if (fails() || !exists(path) || is_folder(path)) {
            return false;
        }
        nodes.erase(path);
        return true;
    }

    bool make_folder(const std::wstring& path) override
    {
        if (fails() || exists(path) || !is_folder(parent(path))) {
            return false;
        }
        nodes[path] = {Node::Kind::folder, ""};
        return true;
    }

    bool remove_folder(const std::wstring& path) override
    {
        if (fails() || !is_folder(path) || !under(path).empty()) {
            return false;
        }
        nodes.erase(path);
        return true;
    }

    std::optional<std::string> folder_identity(const std::wstring& path) override
    {
        return is_folder(path) ? std::optional<std::string>(to_utf8(path)) : std::nullopt;
    }

    // The transaction's own calls here keep no journal.
    std::optional<std::wstring> read_text(const std::wstring&) override
    {
        return std::nullopt;
    }

    bool append_text(const std::wstring&, const std::wstring&) override
    {
        return false;
    }

  private:
    bool fails()
    {
        return failing.count(++calls) != 0;
    }

    static std::wstring parent(const std::wstring& path)
    {
        return path.substr(0, std::min(path.rfind(L'\\'), path.size()));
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
};

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(line.find('\t', start), line.size());
        found.push_back(line.substr(start, end - start));
        if (end == line.size()) {
            return found;
        }
        start = end + 1;
    }
}

bool from_hex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return false;
    }
    bytes.clear();
    for (std::size_t n = 0; n < hex.size(); n += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(n, 2), nullptr, 16));
    }
    return true;
}

std::string to_hex(const std::string& bytes)
{
    const char* const digits = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    return hex;
}

std::vector<std::wstring> wide(const std::vector<std::string>& texts, std::size_t from)
{
    std::vector<std::wstring> found;
    for (std::size_t n = from; n < texts.size(); ++n) {
        found.push_back(from_utf8(texts[n]));
    }
    return found;
}

// BYTES COUNT times over, streamed, never held whole: the first MiB in
// pieces of 1 to 130 bytes, so that every place in a block starts one, the
// rest in the helper's own 64 KiB.
std::string digest(const std::string& bytes, unsigned long count)
{
    Sha256 hash;
    const std::uint64_t total = std::uint64_t{bytes.size()} * count;
    if (total == 0) {
        return hash.finish();
    }
    const std::size_t chunk = 64 * 1024;
    std::string window;
    while (window.size() < chunk + bytes.size()) {
        window += bytes;
    }
    std::size_t piece = 1;
    for (std::uint64_t at = 0; at < total; piece = piece % 130 + 1) {
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(at < (1U << 20) ? piece : chunk, total - at));
        hash.update(window.data() + at % bytes.size(), size);
        at += size;
    }
    return hash.finish();
}

bool run(MemoryFiles& store, const std::vector<std::string>& op)
{
    const std::vector<std::wstring> args = wide(op, 2);
    FilesOutcome outcome{files_done, L""};
    if (op[1] == "record" && args.size() >= 1) {
        outcome = record(store, args[0], std::vector<std::wstring>(args.begin() + 1, args.end()));
    } else if (op[1] == "recorded" && args.size() == 2) {
        outcome.text = recorded(store, args[0], args[1]) ? L"recorded" : L"none";
    } else if (op[1] == "parse" && args.size() == 1) {
        outcome.text = L"none";
        if (const auto entries = parse_record(args[0])) {
            outcome.text.clear();
            for (const RecordedFile& entry : *entries) {
                outcome.text += (outcome.text.empty() ? L"" : L"|") + entry.name + L":" +
                                std::wstring(entry.hash.begin(), entry.hash.end());
            }
        }
    } else if (op[1] == "swap" && args.size() == 3) {
        outcome = swap(store, args[0], args[1], args[2]);
    } else if (op[1] == "retire" && args.size() >= 2) {
        outcome = retire(store, args[0], args[1],
                         std::vector<std::wstring>(args.begin() + 2, args.end()));
    } else {
        return false;
    }
    std::cout << "status\t" << outcome.status << '\t' << to_utf8(outcome.text) << "\ncalls\t"
              << store.calls << '\n';
    const char* const kinds[] = {"folder", "file", "locked"};
    for (const auto& [path, node] : store.nodes) {
        std::cout << kinds[static_cast<int>(node.kind)] << '\t' << to_utf8(path);
        if (node.kind != Node::Kind::folder) {
            std::cout << '\t' << to_hex(node.bytes);
        }
        std::cout << '\n';
    }
    std::cout << "end\n";
    return true;
}

} // namespace

int main()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    MemoryFiles store;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::vector<std::string> field = fields(line);
        std::string bytes;
        if (field[0] == "folder" && field.size() == 2) {
            store.nodes[from_utf8(field[1])] = {Node::Kind::folder, ""};
        } else if ((field[0] == "file" || field[0] == "locked") && field.size() == 3 &&
                   from_hex(field[2], bytes)) {
            store.nodes[from_utf8(field[1])] = {
                field[0] == "file" ? Node::Kind::file : Node::Kind::locked, bytes};
        } else if (field[0] == "fail" && field.size() == 2) {
            store.failing.insert(std::stoi(field[1]));
        } else if (field[0] == "do" && field.size() >= 2) {
            if (!run(store, field)) {
                return 2;
            }
            store = MemoryFiles();
        } else if (field[0] == "hash" && field.size() == 3 && from_hex(field[1], bytes)) {
            std::cout << "digest\t" << digest(bytes, std::stoul(field[2])) << "\nend\n";
        } else {
            return 2;
        }
    }
    return std::cout.flush() ? 0 : 1;
}
