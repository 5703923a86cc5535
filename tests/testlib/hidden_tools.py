"""A PATH on which some programs are missing, as on a machine without them."""

import os


def path_without(hidden, bin_dir):
    """A PATH of one new folder, BIN_DIR, that has every program this PATH
    has but those HIDDEN(NAME) is true of, each the first of its name."""
    os.makedirs(bin_dir)
    for folder in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            link = os.path.join(bin_dir, name)
            if not hidden(name) and not os.path.lexists(link):
                os.symlink(os.path.join(folder, name), link)
    return bin_dir
