"""The environment for a tool whose words are read rather than shown:
binutils translates its output by the locale, and makensis matches its
options and headers by the locale's letter case, which Turkish's dotless i
breaks. Run in the C locale, they say the same whatever the user's, so the
user's locale changes only the messages meant for the user."""

import os


def c_locale(env=None):
    """ENV, by default this process's, with every locale category C."""
    return dict(os.environ if env is None else env, LC_ALL="C")
