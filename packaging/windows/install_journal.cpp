/*
 * Turns journal blocks and folder records into text and reads them back; it never touches the disk
 * itself. A block is a run of lines, each a key, a tab and a value, closed by a line holding only
 * a dot. Reading replays the whole blocks in order onto one Journal, so a later block adds to what
 * earlier ones set.
 */
#include "install_journal.h"

#include <map>

namespace {

// Values never hold a control character: Windows names cannot, and a
// record or version does not.
using Fields = std::map<std::wstring, std::wstring>;

// line() puts a tab in each line it writes, so a line of data cannot be mistaken for this one.
const wchar_t* const block_end = L".\n";

std::wstring line(const std::wstring& key, const std::wstring& value)
{
    return key + L"\t" + value + L"\n";
}

std::wstring flag(bool value)
{
    return value ? L"1" : L"0";
}

// PREFIX lets two entries share one block: with earlier- the folder goes under earlier-folder,
// beside the other entry's plain folder. entry_of() must read the same keys.
std::wstring entry_lines(const std::wstring& prefix, const Entry& entry)
{
    return line(prefix + L"folder", entry.folder) + line(prefix + L"files", entry.files) +
           line(prefix + L"added", flag(entry.path_added)) +
           line(prefix + L"created", flag(entry.path_created)) +
           line(prefix + L"version", entry.version) + line(prefix + L"name", entry.name) +
           line(prefix + L"publisher", entry.publisher);
}

// A key the block lacks reads as empty text, and a flag as false, since only 1 counts as true.
Entry entry_of(Fields& fields, const std::wstring& prefix)
{
    Entry entry;
    entry.folder = fields[prefix + L"folder"];
    entry.files = fields[prefix + L"files"];
    entry.path_added = fields[prefix + L"added"] == L"1";
    entry.path_created = fields[prefix + L"created"] == L"1";
    entry.version = fields[prefix + L"version"];
    entry.name = fields[prefix + L"name"];
    entry.publisher = fields[prefix + L"publisher"];
    return entry;
}

// Sets just the fields its kind of block carries, so the staging_id from a staging-made block
// outlives the install block that follows. An unknown kind changes nothing.
void apply(Journal& journal, Fields& fields)
{
    const std::wstring kind = fields[L"block"];
    if (kind == L"staging") {
        journal.staging = fields[L"staging"];
    } else if (kind == L"staging-made") {
        journal.staging_id = fields[L"identity"];
    } else if (kind == L"install") {
        journal.installing = true;
        journal.staging = fields[L"staging"];
        journal.folder = fields[L"folder"];
        journal.aside = fields[L"aside"];
        journal.new_folder = fields[L"new-folder"] == L"1";
        journal.path_word = fields[L"path"];
        journal.entry = entry_of(fields, L"");
        journal.earlier = entry_of(fields, L"earlier-");
        journal.retire_aside = fields[L"retire-aside"];
    } else if (kind == L"undone") {
        journal.undone = true;
    } else if (kind == L"committed") {
        journal.committed = true;
    } else if (kind == L"uninstall") {
        journal.uninstalling = true;
        // An uninstall has one entry, written without a prefix; it lands in earlier because
        // recover() removes the install that earlier names.
        journal.earlier = entry_of(fields, L"");
        journal.retire_aside = fields[L"retire-aside"];
    }
}

// Each whole block of TEXT, in order, to SEEN.
template <typename Seen> void for_each_block(const std::wstring& text, Seen seen)
{
    Fields fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            // Fields gathered since the last dot line are dropped here without reaching SEEN.
            return;
        }
        const std::wstring read = text.substr(start, end - start);
        start = end + 1;
        if (read == L".") {
            seen(fields);
            fields.clear();
            continue;
        }
        const std::size_t tab = read.find(L'\t');
        if (tab != std::wstring::npos) {
            fields[read.substr(0, tab)] = read.substr(tab + 1);
        }
    }
}

} // namespace

std::wstring staging_block(const std::wstring& staging)
{
    return line(L"block", L"staging") + line(L"staging", staging) + block_end;
}

std::wstring staging_made_block(const std::string& identity)
{
    // Widened character by character; names_our_staging() widens the identity it reads in the same
    // way before comparing.
    return line(L"block", L"staging-made") +
           line(L"identity", std::wstring(identity.begin(), identity.end())) + block_end;
}

std::wstring install_block(const Journal& journal)
{
    return line(L"block", L"install") + line(L"staging", journal.staging) +
           line(L"folder", journal.folder) + line(L"aside", journal.aside) +
           line(L"new-folder", flag(journal.new_folder)) + line(L"path", journal.path_word) +
           line(L"retire-aside", journal.retire_aside) + entry_lines(L"", journal.entry) +
           entry_lines(L"earlier-", journal.earlier) + block_end;
}

std::wstring undone_block()
{
    return line(L"block", L"undone") + block_end;
}

std::wstring committed_block()
{
    return line(L"block", L"committed") + block_end;
}

std::wstring uninstall_block(const Entry& entry, const std::wstring& retire_aside)
{
    return line(L"block", L"uninstall") + line(L"retire-aside", retire_aside) +
           entry_lines(L"", entry) + block_end;
}

std::wstring folder_record_block(const Entry& entry)
{
    // The folder key is still written, with an empty value; folder_record() fills in the folder
    // where it found the record.
    Entry own = entry;
    own.folder.clear();
    return line(L"block", L"record") + entry_lines(L"", own) + block_end;
}

Journal parse_journal(const std::wstring& text)
{
    Journal journal;
    for_each_block(text, [&](Fields& fields) { apply(journal, fields); });
    return journal;
}

std::optional<Entry> parse_folder_record(const std::wstring& text)
{
    std::optional<Entry> found;
    for_each_block(text, [&](Fields& fields) {
        if (fields[L"block"] == L"record") {
            // Each whole record replaces the one before, so the last in TEXT is returned.
            found = entry_of(fields, L"");
        }
    });
    return found;
}
