// The installer's transaction and its recovery on stores in memory, with the
// process killed at a step of its choosing: the files, PATH and the Apps
// entry stay as the kill left them, and the next run of the installer or
// the uninstaller must bring them back. Natively, so that many sequences run
// in seconds.
//
//     install_recovery_driver SEED SEQUENCES
//
// First every run of each kind (install, upgrade, reinstall, downgrade,
// move, uninstall in place and from a copy, the finishing step, and each
// after the user deleted the folder, the entry or the entry's Files value)
// killed at each of its steps in turn, and the install after it, which
// recovers, killed at each of its own in turn; then SEQUENCES sequences from
// SEED of up to six runs, each killed at a random step or not at all, or
// one of the user's deletions. After each, one more install and one
// uninstall must exit 0, with exactly one countloop between them, and leave
// the user's files and PATH as they were and nothing of ours (PATH may keep
// a folder of ours that the user deleted together with its entry, as then
// nothing is left to tell it is ours). Two uninstalls at once are not here:
// on Windows the lock puts one after the other, which the Wine rows show.
// Last, the staging folder meddled with once it is written (another folder
// put in its place, a file added, changed or taken away): the install must
// exit 2 with nothing outside that folder changed; and folders of ours left
// beside the install, which the next install or uninstall removes where all
// they hold is proven ours; and an uninstall refused by a read-only folder,
// which must leave PATH in its order. Prints the counts, and each sequence that
// failed with what differs; exits 0 when none did, 1 otherwise.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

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

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: install_recovery_driver SEED SEQUENCES\n";
        return 2;
    }
    const unsigned long seed = std::strtoul(argv[1], nullptr, 10);
    const long sequences = std::strtol(argv[2], nullptr, 10);
    Tally tally;
    using K = Run::Kind;
    const Run v1{K::install_default, 1};
    const Run v2{K::install_default, 2};
    const std::vector<std::pair<std::vector<Run>, Run>> kinds = {
        {{}, v1},
        {{v1}, v2},
        {{v1}, v1},
        {{v2}, v1},
        {{v1}, {K::install_other, 2}},
        {{v1}, {K::uninstall_in_place, 0}},
        {{v1}, {K::uninstall_copy, 0}},
        {{v1, {K::folder_deleted, 0}}, v1},
        {{{K::install_other, 1}, {K::folder_deleted, 0}}, v2},
        {{v1, {K::entry_deleted, 0}}, v2},
        {{{K::install_other, 1}, {K::entry_deleted, 0}}, v2},
        {{v1, {K::entry_without_files, 0}}, v1},
        {{v1, {K::entry_deleted, 0}}, {K::uninstall_in_place, 0}},
        {{v1, {K::entry_without_files, 0}}, {K::uninstall_copy, 0}},
    };
    for (const bool has_path : {true, false}) {
        for (const auto& [prefix, run] : kinds) {
            const long steps = steps_of(prefix, run, has_path);
            tally.steps += steps;
            for (long kill = 1; kill <= steps; ++kill) {
                std::vector<Run> sequence = prefix;
                sequence.push_back(run);
                std::vector<long> kills(prefix.size(), 0);
                kills.push_back(kill);
                check(tally, sequence, kills, has_path, "every step");
                // And the next run, which recovers, killed at each of its
                // steps in turn too.
                sequence.push_back(v2);
                kills.push_back(0);
                bool killed = true;
                for (long again = 1; killed; ++again) {
                    kills.back() = again;
                    check(tally, sequence, kills, has_path, "every step twice", &killed);
                }
            }
        }
    }
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    for (long n = 0; n < sequences; ++n) {
        std::vector<Run> sequence;
        std::vector<long> kills;
        const auto length = std::uniform_int_distribution<int>(1, 6)(random);
        for (int m = 0; m < length; ++m) {
            const auto kind = static_cast<K>(std::uniform_int_distribution<int>(0, 6)(random));
            sequence.push_back({kind, std::uniform_int_distribution<int>(1, 2)(random)});
            kills.push_back(std::uniform_int_distribution<long>(0, 1)(random) == 0
                                ? 0
                                : std::uniform_int_distribution<long>(1, 30)(random));
        }
        check(tally, sequence, kills, std::uniform_int_distribution<int>(0, 1)(random) == 1,
              "seed " + std::to_string(seed) + " sequence " + std::to_string(n));
    }
    tally.failed += check_meddling(tally);
    tally.failed += check_leftovers(tally);
    tally.failed += check_refused_uninstall(tally);
    std::cout << tally.sequences << " sequences, " << tally.runs << " runs, " << tally.kills
              << " of them killed; " << tally.steps << " steps killed in turn; " << tally.failed
              << " failed\n";
    return tally.failed == 0 ? 0 : 1;
}
