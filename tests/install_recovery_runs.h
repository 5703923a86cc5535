// What install_recovery_driver runs in its world, as the installer's and
// the uninstaller's scripts go about it: setup.exe /S, uninstall.exe /S in
// place and from its copy, what a user does by hand, and another process
// meddling with the staging folder; each run may be killed at a step.

#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "tests/install_recovery_world.h"

namespace {

// What another process may do to the staging folder once the installer has
// written it.
enum class Meddling { none, replaced, file_added, file_changed, file_removed };

void meddle(MemoryFiles& files, const std::wstring& staging, Meddling meddling)
{
    switch (meddling) {
    case Meddling::none:
        break;
    case Meddling::replaced:
        files.replace_folder(staging);
        break;
    case Meddling::file_added:
        files.nodes[staging + L"\\extra.dll"] = {false, "theirs"};
        break;
    case Meddling::file_changed:
        files.nodes[staging + L"\\countloop.exe"] = {false, "theirs"};
        break;
    case Meddling::file_removed:
        files.nodes.erase(staging + L"\\README.txt");
        break;
    }
}

// setup.exe /S [/D=FOLDER], as the NSIS script goes about it.
int setup(World& world, int version, const std::wstring& asked, Meddling meddling = Meddling::none)
{
    Stores& stores = world.stores;
    if (recover(stores).status != files_done) {
        return 2;
    }
    // NSIS's $INSTDIR, where the install may also be found by its own
    // record.
    const Entry earlier = recorded_entry(stores, asked.empty() ? default_folder : asked);
    const std::wstring folder = !asked.empty()           ? asked
                                : earlier.folder.empty() ? default_folder
                                                         : earlier.folder;
    if (folder != earlier.folder && world.files.is_folder(folder) &&
        !world.files.names(folder).empty()) {
        return 2;
    }
    const FilesOutcome staging = make_staging(stores, folder);
    if (staging.status != files_done) {
        recover(stores);
        return 2;
    }
    for (const auto& [name, bytes] : payload(version)) {
        world.files.extract(staging.text + L"\\" + name, bytes);
    }
    meddle(world.files, staging.text, meddling);
    Entry shown;
    shown.version = std::to_wstring(version);
    shown.name = L"countloop";
    shown.publisher = L"example";
    if (install(stores, folder, shown, payload_record(version)).status != files_done) {
        recover(stores);
        return 2;
    }
    return 0;
}

// The folder whose uninstall.exe the user runs: the one Apps names, or
// without an entry one they find; empty when there is none.
std::wstring uninstaller_folder(World& world)
{
    if (world.entry.entry) {
        return world.entry.entry->folder;
    }
    for (const std::wstring& folder : {default_folder, other_folder}) {
        if (world.files.exists(folder + L"\\uninstall.exe")) {
            return folder;
        }
    }
    return L"";
}

// uninstall.exe /S, in place (with the finishing step after it) or run
// from its copy.
int uninstall_run(World& world, bool in_place)
{
    Stores& stores = world.stores;
    if (recover(stores).status != files_done) {
        return 2;
    }
    const Entry earlier = recorded_entry(stores, uninstaller_folder(world));
    if (earlier.folder.empty()) {
        return 2;
    }
    const std::vector<std::wstring> leave =
        in_place ? std::vector<std::wstring>{L"uninstall.exe"} : std::vector<std::wstring>{};
    if (uninstall(stores, earlier.folder, leave).status != files_done) {
        return 2;
    }
    if (in_place && recover(stores).status != files_done) {
        return 8;
    }
    return 0;
}

struct Run {
    enum Kind {
        install_default,
        install_other,
        uninstall_in_place,
        uninstall_copy,
        // What the user, or a registry cleaner, does by hand.
        folder_deleted,
        entry_deleted,
        entry_without_files,
    } kind;
    int version;
    bool by_hand() const
    {
        return kind >= folder_deleted;
    }
    const char* name() const
    {
        const char* const names[] = {
            "setup",          "setup /D=other", "uninstall in place",           "uninstall copy",
            "folder deleted", "entry deleted",  "entry without its Files value"};
        return names[kind];
    }
};

// Every folder holding countloop's uninstall.exe deleted with all it holds,
// as by hand.
void delete_install_folders(World& world)
{
    for (const std::wstring& folder : {default_folder, other_folder}) {
        if (world.files.exists(folder + L"\\uninstall.exe")) {
            const std::wstring start = folder + L"\\";
            for (auto node = world.files.nodes.begin(); node != world.files.nodes.end();) {
                const bool inside =
                    node->first == folder || node->first.compare(0, start.size(), start) == 0;
                node = inside ? world.files.nodes.erase(node) : std::next(node);
            }
        }
    }
}

int perform(World& world, const Run& run)
{
    switch (run.kind) {
    case Run::install_default:
        return setup(world, run.version, L"");
    case Run::install_other:
        return setup(world, run.version, other_folder);
    case Run::uninstall_in_place:
        return uninstall_run(world, true);
    case Run::uninstall_copy:
        return uninstall_run(world, false);
    case Run::folder_deleted:
        delete_install_folders(world);
        return 0;
    case Run::entry_deleted:
        world.entry.entry.reset();
        return 0;
    case Run::entry_without_files:
        if (world.entry.entry) {
            world.entry.entry->files.clear();
        }
        return 0;
    }
    return 2;
}

// The run killed at step KILL_AT (0: not at all); whether the kill came.
bool perform_killed(World& world, const Run& run, long kill_at)
{
    world.clock = Clock{};
    world.clock.kill_at = kill_at;
    try {
        perform(world, run);
    } catch (const Killed&) {
    }
    const bool killed = world.clock.killed;
    world.clock = Clock{};
    return killed;
}

} // namespace
