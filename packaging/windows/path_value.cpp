/*
 * Reads the value once, lets add_folder() or remove_folder() work out the new text without
 * touching the store, then makes at most one store call, whose failure withholds the word.
 */
#include "path_value.h"

#include "folder_identity.h"
#include "path_edit.h"

std::optional<std::string> edit_stored_path(PathStore& store, std::wstring_view action,
                                            std::wstring_view folder)
{
    std::optional<std::wstring> text;
    bool expandable = true;
    if (!store.read(text, expandable)) {
        return std::nullopt;
    }
    // read() may have set the flag even with no value there, and a value made new must be
    // expandable.
    if (!text) {
        expandable = true;
    }
    const EntryNames names(folder);
    const PathEdit edit = action == L"add"
                              ? add_folder(text, folder, names)
                              : remove_folder(text, folder, names, action == L"remove-created");
    bool done = true;
    switch (edit.change) {
    // Still a success: "present" or "missing" is reported with nothing written.
    case PathEdit::Change::none:
        break;
    case PathEdit::Change::refuse:
        done = false;
        break;
    case PathEdit::Change::delete_value:
        done = store.remove();
        break;
    case PathEdit::Change::write:
        done = store.write(edit.value, expandable);
        break;
    }
    if (!done) {
        return std::nullopt;
    }
    return std::string(edit.word);
}
