// The installer's transaction and its recovery on stores in memory, with the
// process killed at a step of its choosing: the files, PATH and the Apps
// entry stay as the kill left them, and the next run of the installer or
// the uninstaller must bring them back. Natively, so that many sequences run
// in seconds.
//
//     install_recovery_driver SEED SEQUENCES
//
// First every run of each kind (install, upgrade, reinstall, downgrade,
// move, uninstall in place and from a copy, the finishing step) killed at
// each of its steps in turn, then SEQUENCES sequences from SEED of up to six
// runs, each killed at a random step or not at all. After each, one more
// install and one uninstall must exit 0, with exactly one countloop between
// them, and leave the user's files and PATH as they were and nothing of
// ours. Prints the counts, and each sequence that failed with what differs;
// exits 0 when none did, 1 otherwise.

#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "packaging/windows/install_transaction.h"
#include "packaging/windows/sha256.h"

namespace {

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
    bool operator==(const Node& other) const
    {
        return folder == other.folder && bytes == other.bytes;
    }
};

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class MemoryFiles : public FileStore {
  public:
    explicit MemoryFiles(Clock& clock) : clock_(clock)
    {
    }
    std::map<std::wstring, Node> nodes;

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
        if (!exists(from) || exists(to) || !is_folder(parent(to))) {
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
        if (exists(path) || !is_folder(parent(path))) {
            return false;
        }
        clock_.change();
        nodes[path] = {true, ""};
        return true;
    }
    bool remove_folder(const std::wstring& path) override
    {
        if (!is_folder(path) || !under(path).empty()) {
            return false;
        }
        clock_.change();
        nodes.erase(path);
        return true;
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

// setup.exe /S [/D=FOLDER], as the NSIS script goes about it.
int setup(World& world, int version, const std::wstring& asked)
{
    Stores& stores = world.stores;
    if (recover(stores).status != files_done) {
        return 2;
    }
    const Entry earlier = recorded_entry(stores);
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
    Entry shown;
    shown.version = std::to_wstring(version);
    shown.name = L"countloop";
    shown.publisher = L"example";
    if (install(stores, staging.text, folder, shown).status != files_done) {
        recover(stores);
        return 2;
    }
    return 0;
}

// uninstall.exe /S, in place (with the finishing step after it) or run
// from its copy.
int uninstall_run(World& world, bool in_place)
{
    Stores& stores = world.stores;
    if (recover(stores).status != files_done) {
        return 2;
    }
    const Entry earlier = recorded_entry(stores);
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
    enum Kind { install_default, install_other, uninstall_in_place, uninstall_copy } kind;
    int version;
    const char* name() const
    {
        const char* const names[] = {"setup", "setup /D=other", "uninstall in place",
                                     "uninstall copy"};
        return names[kind];
    }
};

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
                    const std::optional<std::vector<std::wstring>>& path_before)
{
    std::ostringstream wrong;
    const int installed = setup(world, 2, L"");
    if (installed != 0) {
        wrong << "setup.exe /S exited " << installed << ";";
    } else if (countloops(world) != 1 || recorded_entry(world.stores).folder.empty()) {
        wrong << "after setup.exe /S " << countloops(world)
              << " countloops, entry recorded: " << !recorded_entry(world.stores).folder.empty()
              << ";";
    }
    const int removed = uninstall_run(world, true);
    if (removed != 0) {
        wrong << " the uninstall exited " << removed << ";";
    }
    if (world.files.nodes != before) {
        wrong << " files now" << describe(world.files.nodes) << ", not" << describe(before) << ";";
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
           bool has_path, const std::string& label)
{
    World world;
    seed_world(world, has_path);
    const auto before = world.files.nodes;
    const auto path_before = world.path.value;
    std::string steps;
    for (std::size_t n = 0; n < sequence.size(); ++n) {
        const bool killed = perform_killed(world, sequence[n], kills[n]);
        tally.runs += 1;
        tally.kills += killed ? 1 : 0;
        steps += std::string(n == 0 ? "" : ", ") + sequence[n].name() + " " +
                 std::to_string(sequence[n].version) +
                 (killed ? " killed at step " + std::to_string(kills[n]) : "");
        // A killed run may leave two until the next run recovers.
        if (!killed && countloops(world) > 1) {
            std::cout << label << ": " << steps << ": two countloops\n";
            tally.failed += 1;
            return false;
        }
    }
    tally.sequences += 1;
    const std::string wrong = settled(world, before, path_before);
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
            }
        }
    }
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    for (long n = 0; n < sequences; ++n) {
        std::vector<Run> sequence;
        std::vector<long> kills;
        const auto length = std::uniform_int_distribution<int>(1, 6)(random);
        for (int m = 0; m < length; ++m) {
            const auto kind = static_cast<K>(std::uniform_int_distribution<int>(0, 3)(random));
            sequence.push_back({kind, std::uniform_int_distribution<int>(1, 2)(random)});
            kills.push_back(std::uniform_int_distribution<long>(0, 1)(random) == 0
                                ? 0
                                : std::uniform_int_distribution<long>(1, 30)(random));
        }
        check(tally, sequence, kills, std::uniform_int_distribution<int>(0, 1)(random) == 1,
              "seed " + std::to_string(seed) + " sequence " + std::to_string(n));
    }
    std::cout << tally.sequences << " sequences, " << tally.runs << " runs, " << tally.kills
              << " of them killed; " << tally.steps << " steps killed in turn; " << tally.failed
              << " failed\n";
    return tally.failed == 0 ? 0 : 1;
}
