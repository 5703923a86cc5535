"""The installer's exit statuses, read from their one list in
packaging/windows/installer_status.h, as the build reads them: each one's
code, name, winget's ReturnResponse ("" for success) and meaning."""

import collections
import os
import re

from testlib.checklist import SOURCE_DIR

Status = collections.namedtuple("Status", "code name winget meaning")
HEADER = os.path.join(SOURCE_DIR, "packaging", "windows", "installer_status.h")


def statuses(header=HEADER):
    with open(header) as f:
        found = re.findall(r'\{(\d+), "([A-Z_]+)", "([A-Za-z]*)", "([^"]*)"\}', f.read())
    return [Status(int(code), name, winget, meaning) for code, name, winget, meaning in found]
