"""Which room may include which: the floors run one way. An include against the grain fails."""
import pathlib
import re
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)

# room: the roots of the tree it must not include
FORBIDDEN = {
    "base": ["appconfig/", "platform/", "server/", "src/"],
    "appconfig": ["platform/", "server/", "src/"],
    "platform/script": ["platform/mpris/", "platform/runners/", "platform/gtk/",
                        "platform/bridge/", "platform/host/"],
    "platform/mpris": ["platform/runners/", "platform/gtk/"],
}


def includes(room):
    for path in sorted((ROOT / room).rglob("*")):
        if path.suffix in (".cpp", ".hpp"):
            for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
                yield path.relative_to(ROOT), target


class RoomIncludes(unittest.TestCase):
    def test_no_room_includes_a_room_above_it(self):
        for room, forbidden in FORBIDDEN.items():
            with self.subTest(room=room):
                found = list(includes(room))
                self.assertTrue(found, f"{room} holds no sources: the table is out of date")
                against = [f"{path}: {target}" for path, target in found
                           if any(target.startswith(root) for root in forbidden)]
                self.assertEqual(against, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
