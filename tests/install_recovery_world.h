// The world install_recovery_driver runs the installer in: its stores in
// memory, the folders it may install to, the payload of each version, and
// the files and PATH of the user's that every run must leave as they were.
// For the driver alone, so in an unnamed namespace.

#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/memory_install_stores.h"

namespace {

const std::wstring base = L"C:\\users\\u\\AppData\\Local\\Programs";
const std::wstring default_folder = base + L"\\countloop";
const std::wstring other_folder = L"C:\\Tools\\countloop";
const std::wstring journal_file = L"C:\\users\\u\\AppData\\Local\\countloop-setup.journal";

struct World {
    Clock clock;
    MemoryFiles files{clock};
    MemoryPath path{clock};
    MemoryEntry entry{clock};
    Stores stores{files, path, entry, journal_file};
};

std::vector<std::pair<std::wstring, std::string>> payload(int version)
{
    const std::string v = std::to_string(version);
    std::vector<std::pair<std::wstring, std::string>> files = {
        {L"countloop.exe", "program " + v},
        {L"LICENSE.txt", "license"},
        {L"README.txt", "readme " + v},
        {L"uninstall.exe", "uninstaller " + v},
    };
    if (version == 2) {
        files.emplace_back(L"CHANGES.txt", "changes");
    }
    return files;
}

// What the installer of VERSION ships, but its uninstaller, as the build
// records it.
std::wstring payload_record(int version)
{
    std::wstring record;
    for (const auto& [name, bytes] : payload(version)) {
        if (name != L"uninstall.exe") {
            const std::string hash = sha256_hex(bytes);
            record += (record.empty() ? L"" : L"|") + name + L":" +
                      std::wstring(hash.begin(), hash.end());
        }
    }
    return record;
}

int countloops(World& world)
{
    int found = 0;
    for (const std::wstring& folder : {default_folder, other_folder}) {
        found += world.files.exists(folder + L"\\uninstall.exe") ? 1 : 0;
    }
    return found;
}

std::string describe(const std::map<std::wstring, Node>& nodes)
{
    std::string text;
    for (const auto& [path, node] : nodes) {
        text += " " + narrow(path) + (node.folder ? "\\" : "");
    }
    return text;
}

void seed_world(World& world, bool has_path)
{
    for (const std::wstring& folder :
         {std::wstring(L"C:"), std::wstring(L"C:\\users"), std::wstring(L"C:\\users\\u"),
          std::wstring(L"C:\\users\\u\\AppData"), std::wstring(L"C:\\users\\u\\AppData\\Local"),
          base, std::wstring(L"C:\\Tools"), base + L"\\other"}) {
        world.files.nodes[folder] = {true, ""};
    }
    world.files.nodes[base + L"\\other\\keep.txt"] = {false, "theirs"};
    world.files.nodes[L"C:\\Tools\\notes.txt"] = {false, "the user's"};
    if (has_path) {
        world.path.value = std::vector<std::wstring>{L"C:\\A", L"C:\\B"};
    }
}

} // namespace
