// The properties install_recovery_driver holds its runs to: after a
// sequence, one more install and one uninstall leave the world as it was;
// meddling with the staging folder fails the install and changes nothing
// else; and folders of ours left beside the install go once proven ours.

#pragma once

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/install_recovery_runs.h"

namespace {

// The state after one more install and one uninstall; empty when it holds.
std::string settled(World& world, const std::map<std::wstring, Node>& before,
                    const std::optional<std::vector<std::wstring>>& path_before, bool forgotten)
{
    std::ostringstream wrong;
    const int installed = setup(world, 2, L"");
    if (installed != 0) {
        wrong << "setup.exe /S exited " << installed << ";";
    } else if (countloops(world) != 1 || !world.entry.entry ||
               recorded_entry(world.stores, L"").folder != world.entry.entry->folder) {
        wrong << "after setup.exe /S " << countloops(world) << " countloops, entry recorded: "
              << !recorded_entry(world.stores, L"").folder.empty() << ";";
    }
    const int removed = uninstall_run(world, true);
    if (removed != 0) {
        wrong << " the uninstall exited " << removed << ";";
    }
    if (world.files.nodes != before) {
        wrong << " files now" << describe(world.files.nodes) << ", not" << describe(before) << ";";
    }
    if (forgotten && world.path.value) {
        std::vector<std::wstring>& value = *world.path.value;
        for (const std::wstring& ours : {default_folder, other_folder}) {
            const bool was = path_before && std::find(path_before->begin(), path_before->end(),
                                                      ours) != path_before->end();
            if (!was) {
                value.erase(std::remove(value.begin(), value.end(), ours), value.end());
            }
        }
        if (value.empty() && !path_before) {
            world.path.value.reset();
        }
    }
    if (world.path.value != path_before) {
        wrong << " PATH changed;";
    }
    if (world.entry.entry) {
        wrong << " the entry stays;";
    }
    return wrong.str();
}

struct Tally {
    long sequences = 0;
    long runs = 0;
    long kills = 0;
    long steps = 0;
    long failed = 0;
};

// Runs SEQUENCE from a fresh world, the last run killed at KILL_AT, and
// holds the state after to the property.
bool check(Tally& tally, const std::vector<Run>& sequence, const std::vector<long>& kills,
           bool has_path, const std::string& label, bool* last_killed = nullptr)
{
    World world;
    seed_world(world, has_path);
    const auto before = world.files.nodes;
    const auto path_before = world.path.value;
    std::string steps;
    // Left by a killed run that no installer or uninstaller has run after.
    bool unrecovered = false;
    // PATH may keep a folder of ours once the user has taken away both the
    // folder and the entry: nothing on the disk is left to say it is ours.
    bool forgotten = false;
    for (std::size_t n = 0; n < sequence.size(); ++n) {
        const bool killed = perform_killed(world, sequence[n], kills[n]);
        unrecovered = killed || (unrecovered && sequence[n].by_hand());
        forgotten =
            forgotten || (sequence[n].by_hand() && !world.entry.entry && countloops(world) == 0);
        if (last_killed) {
            *last_killed = killed;
        }
        tally.runs += 1;
        tally.kills += killed ? 1 : 0;
        steps += std::string(n == 0 ? "" : ", ") + sequence[n].name() + " " +
                 std::to_string(sequence[n].version) +
                 (killed ? " killed at step " + std::to_string(kills[n]) : "");
        // A killed run may leave two until the next run recovers.
        if (!unrecovered && countloops(world) > 1) {
            std::cout << label << ": " << steps << ": two countloops\n";
            tally.failed += 1;
            return false;
        }
    }
    tally.sequences += 1;
    const std::string wrong = settled(world, before, path_before, forgotten);
    if (!wrong.empty()) {
        tally.failed += 1;
        if (tally.failed <= 8) {
            std::cout << label << ": " << steps << ":" << wrong.substr(0, 600) << "\n";
        }
        return false;
    }
    return true;
}

// The steps RUN takes after PREFIX, unkilled.
long steps_of(const std::vector<Run>& prefix, const Run& run, bool has_path)
{
    World world;
    seed_world(world, has_path);
    for (const Run& earlier : prefix) {
        perform_killed(world, earlier, 0);
    }
    world.clock.kill_at = -1;
    perform(world, run);
    return world.clock.steps;
}

// Each meddling with the staging folder, over no install and over one:
// the installer must exit 2 and leave everything outside the staging
// folder as it was, and the staging folder as the meddler left it where it
// is another's, or gone.
long check_meddling(Tally& tally)
{
    long failed = 0;
    for (const Meddling meddling : {Meddling::replaced, Meddling::file_added,
                                    Meddling::file_changed, Meddling::file_removed}) {
        for (const bool earlier : {false, true}) {
            World world;
            seed_world(world, true);
            if (earlier) {
                setup(world, 1, L"");
            }
            const auto before = world.files.nodes;
            const auto path_before = world.path.value;
            const auto entry_before = world.entry.entry;
            const int status = setup(world, 2, L"", meddling);
            auto after = world.files.nodes;
            const std::wstring staging = default_folder + L"~setup";
            if (meddling == Meddling::replaced) {
                for (auto node = after.begin(); node != after.end();) {
                    node = node->first.compare(0, staging.size(), staging) == 0 ? after.erase(node)
                                                                                : std::next(node);
                }
            }
            const bool entry_same =
                world.entry.entry.has_value() == entry_before.has_value() &&
                (!entry_before || (world.entry.entry->files == entry_before->files &&
                                   world.entry.entry->folder == entry_before->folder));
            tally.runs += 1;
            if (status != 2 || after != before || world.path.value != path_before || !entry_same ||
                world.files.exists(journal_file)) {
                failed += 1;
                std::cout << "meddling " << static_cast<int>(meddling) << " over "
                          << (earlier ? "an install" : "none") << ": exit " << status
                          << (after != before ? "; files now" + describe(after) : "")
                          << (world.path.value != path_before ? "; PATH changed" : "")
                          << (!entry_same ? "; the entry changed" : "")
                          << (world.files.exists(journal_file) ? "; the journal stays" : "")
                          << "\n";
            }
        }
    }
    return failed;
}

// An uninstall refused because the folder that holds the install is
// read-only: exit 2 with everything as it was, PATH in the user's order,
// our folder first; once it can be written, our entry goes and the rest
// stays in that order.
long check_refused_uninstall(Tally& tally)
{
    long failed = 0;
    for (const bool in_place : {true, false}) {
        World world;
        seed_world(world, true);
        setup(world, 1, L"");
        world.path.value = std::vector<std::wstring>{default_folder, L"C:\\A", L"C:\\B"};
        const auto files = world.files.nodes;
        const auto path = world.path.value;
        const auto entry = world.entry.entry;
        world.files.read_only = base;
        const int refused = uninstall_run(world, in_place);
        std::string wrong = refused != 2 ? " exit " + std::to_string(refused) : "";
        wrong += world.files.nodes != files ? " the files changed" : "";
        wrong += world.path.value != path ? " PATH changed" : "";
        wrong += !(world.entry.entry.has_value() == entry.has_value()) ? " the entry changed" : "";
        world.files.read_only.clear();
        const int status = uninstall_run(world, in_place);
        wrong += status != 0 ? " then exit " + std::to_string(status) : "";
        wrong += world.path.value != std::vector<std::wstring>{L"C:\\A", L"C:\\B"}
                     ? " then PATH not C:\\A;C:\\B"
                     : "";
        tally.runs += 2;
        if (!wrong.empty()) {
            failed += 1;
            std::cout << "an uninstall " << (in_place ? "in place" : "from a copy")
                      << " in a read-only folder:" << wrong << "\n";
        }
    }
    return failed;
}

// Folders of ours that an earlier run left beside the install, with old
// program files, and one that also holds the user's file: the next install,
// and the next uninstall, must remove the first kind and leave the other
// whole.
long check_leftovers(Tally& tally)
{
    using Files = std::map<std::wstring, std::string>;
    const std::vector<std::pair<std::wstring, Files>> ours = {
        {default_folder + L"~old", {{L"README.txt", "readme 1"}, {L"countloop.exe", "program 1"}}},
        {default_folder + L"~setup~old", {{L"LICENSE.txt", "license"}}},
        {default_folder + L"~setup3", {{L"uninstall.exe", "uninstaller 1"}}},
    };
    const std::pair<std::wstring, Files> mixed = {
        default_folder + L"~old2", {{L"README.txt", "readme 1"}, {L"notes.txt", "the user's"}}};
    long failed = 0;
    for (const bool by_install : {true, false}) {
        World world;
        seed_world(world, true);
        setup(world, 1, L"");
        for (const auto& [folder, files] : ours) {
            world.files.nodes[folder] = {true, ""};
            for (const auto& [name, bytes] : files) {
                world.files.nodes[folder + L"\\" + name] = {false, bytes};
            }
        }
        world.files.nodes[mixed.first] = {true, ""};
        for (const auto& [name, bytes] : mixed.second) {
            world.files.nodes[mixed.first + L"\\" + name] = {false, bytes};
        }
        const int status = by_install ? setup(world, 2, L"") : uninstall_run(world, false);
        std::string wrong = status != 0 ? " exit " + std::to_string(status) : "";
        for (const auto& [folder, files] : ours) {
            wrong += world.files.exists(folder) ? " " + narrow(folder) + " stays" : "";
        }
        for (const auto& [name, bytes] : mixed.second) {
            const std::wstring path = mixed.first + L"\\" + name;
            wrong += !world.files.exists(path) || world.files.nodes[path].bytes != bytes
                         ? " " + narrow(path) + " changed"
                         : "";
        }
        tally.runs += 1;
        if (!wrong.empty()) {
            failed += 1;
            std::cout << "leftovers after " << (by_install ? "an upgrade" : "an uninstall") << ":"
                      << wrong << "\n";
        }
    }
    return failed;
}

} // namespace
