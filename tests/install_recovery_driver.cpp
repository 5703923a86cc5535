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

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/install_recovery_checks.h"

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
