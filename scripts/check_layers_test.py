#!/usr/bin/env python3
"""The layer check's rules on a small tree of its own: what it accepts, and the line it prints for
each include it refuses."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

TABLE = """
core
net          core
ui           core
ui/skin      ui
lua          net ui
host/core    lua
host/app     host/core
tools/cli    host/app
allow net    ui   # temporary
allow host/core tools/cli
"""


def run(files):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "cmake"))
        with open(os.path.join(root, "cmake", "layers.txt"), "w") as f:
            f.write(TABLE)
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return done.returncode, [l for l in done.stdout.splitlines() if not l.startswith("layer check:")]


class LayerCheck(unittest.TestCase):
    def test_accepted_includes(self):
        code, lines = run({
            "engine/core/a.h": "",
            "engine/core/testing/fake.h": '#include "engine/core/a.h"\n',
            "engine/net/b.cpp": '#include "engine/core/a.h"\n#include "engine/ui/c.h"\n',  # allow line
            "engine/net/b_test.cpp": '#include "engine/core/testing/fake.h"\n',
            "engine/ui/c.h": '#include "a_local.h"\n',
            "engine/ui/a_local.h": "",
            "engine/ui/c_lua.cpp": '#include "engine/lua/lua.h"\n#include "engine/net/b.h"\n',
            "engine/lua/lua.h": "",
            "engine/ui/skin/s.cpp": '#include "engine/ui/c.h"\n',  # a module inside ui's folder
            "host/app/x.cpp": '#include "engine/lua/lua.h"\n#include "host/core/s.h"\n',
            "host/core/s.h": "",
            "host/core/s.cpp": '#include "tools/cli/opts.h"\n',  # allow line
            "tools/cli/main.cpp": '#include "host/app/x.h"\n#include "engine/core/a.h"\n',
            "tests/e2e/t.cpp": '#include "tools/cli/main.h"\n#include "engine/core/testing/fake.h"\n',
        })
        self.assertEqual(lines, [])
        self.assertEqual(code, 0)

    def test_refused_includes_name_file_line_and_modules(self):
        code, lines = run({
            "engine/core/a.cpp": '#include "engine/core/a.h"\n\n#include "host/app/x.h"\n',
            "engine/ui/c.cpp": '#include "engine/lua/lua.h"\n',         # only *_lua files reach lua
            "engine/ui/c.h": '#include "engine/net/b.h"\n',             # allow runs one way only
            "engine/ui/d.cpp": '#include "engine/ui/skin/s.h"\n',
            "engine/net/b.cpp": '#include "engine/core/testing/fake.h"\n',
            "engine/core/a_test.cpp": '#include "engine/net/testing/loop.h"\n',
            "host/core/s.cpp": '#include "host/app/x.h"\n',        # not through an allowed module
            "host/app/x.cpp": '#include "engine/physics/body.h"\n\n#include "tools/cli/opts.h"\n',
            "engine/physics/body.cpp": "",
            "bench/b.cpp": '#include "engine/gone/x.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual(sorted(lines), sorted([
            "engine/core/a.cpp:3: core may not include host/app/x.h (host/app)",
            "engine/ui/c.cpp:1: ui may not include engine/lua/lua.h (lua)",
            "engine/ui/c.h:1: ui may not include engine/net/b.h (net)",
            "engine/ui/d.cpp:1: ui may not include engine/ui/skin/s.h (ui/skin)",
            "engine/net/b.cpp:1: net may not include engine/core/testing/fake.h (core test support: tests only)",
            "engine/core/a_test.cpp:1: core tests may not include engine/net/testing/loop.h (net test support)",
            "host/core/s.cpp:1: host/core may not include host/app/x.h (host/app)",
            "host/app/x.cpp:3: host/app may not include tools/cli/opts.h (tools/cli)",
            "host/app/x.cpp:1: engine/physics/body.h is in no module",
            "engine/physics/body.cpp:1: is in no module (give its folder a line in cmake/layers.txt)",
            "bench/b.cpp:1: engine/gone/x.h is in no module",
        ]))


if __name__ == "__main__":
    unittest.main()
