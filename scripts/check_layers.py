#!/usr/bin/env python3
"""Checks that includes between the folders of src/ run downward only.

Each folder may include the folders listed for it (and itself); anything else is an
include running upward or sideways, and fails. With --list, prints every folder's
includes: the arrows as they are.
"""
import pathlib
import re
import sys

# Folder -> the folders it may include. Keep in step with CONTRIBUTING.md.
ALLOWED = {
    "common": set(),
    "platform": {"common"},
    "state": {"common"},
    "serflash": {"common"},
    "lang": {"common", "state"},
    "records": {"common", "serflash"},
    "comm": {"common", "state", "lang"},
    "image": {"common", "state", "lang", "comm"},
    "projects": {"common", "state", "lang"},
    "update": {"common", "platform", "state", "lang"},
    "options": {"common", "platform", "state", "lang"},
    "shell": {"common", "platform", "state", "lang", "comm", "image", "projects", "update", "options"},
    "production": {"common", "state", "lang", "comm", "image", "update", "serflash", "records"},
    "serflash_ui": {"common", "serflash", "records"},
    "cli": {"common", "state", "lang", "comm", "image", "update", "serflash", "records", "production"},
    "station": {"common", "state", "lang", "comm", "image", "update", "serflash", "records", "production"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    wrong = []
    seen = {}
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        name = folder.name
        if name not in ALLOWED:
            wrong.append(f"{name}: a folder with no place in the layers (add it to ALLOWED and CONTRIBUTING.md)")
            continue
        used = set()
        for f in folder.rglob("*"):
            if f.suffix not in (".h", ".cpp", ".in"):
                continue
            for target in INCLUDE.findall(f.read_text(encoding="utf-8")):
                if target == name:
                    continue
                used.add(target)
                if target not in ALLOWED[name]:
                    wrong.append(f"{f.relative_to(src)} includes {target}/: not below {name}/")
        seen[name] = used
    if "--list" in sys.argv:
        for name, used in seen.items():
            print(f"{name:12} -> {' '.join(sorted(used)) or '(nothing)'}")
    for w in wrong:
        print(w, file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
