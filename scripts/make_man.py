#!/usr/bin/env python3
"""Writes a program's manual page (roff) from its own --help, so the page says
what the program says. For braxel-cli every command's help becomes a section.

    make_man.py PROGRAM SUMMARY OUT.1 [--commands]
"""
import os
import re
import subprocess
import sys

DATE = "December 2026"


def run_help(program, *args):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for var in ("BRAXEL_HOME", "BRAXEL_RECORDS"):
        env.pop(var, None)
    return subprocess.run([program, *args, "--help"], check=True, capture_output=True, text=True, env=env).stdout


def esc(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return text


def line(text):
    text = esc(text)
    return "\\&" + text if text.startswith((".", "'")) else text


def blocks(help_text):
    """(heading, lines) pairs: heading None for prose, else 'Options', 'Exit codes', ..."""
    out, heading, body = [], None, []
    lines = help_text.rstrip("\n").split("\n")
    for raw in lines[1:]:
        if raw and not raw[0].isspace() and raw.endswith(":"):
            if body:
                out.append((heading, body))
            heading, body = raw[:-1], []
        elif not raw:
            if body:
                out.append((heading, body))
            heading, body = None, []
        else:
            body.append(raw)
    if body:
        out.append((heading, body))
    return lines[0], out


def entries(body):
    """Indented name/description pairs, continuation lines joined."""
    items = []
    for raw in body:
        m = re.match(r"^ {2,}(\S+(?: \S+)*?)(?: {2,}|$)(.*)$", raw)
        indent = len(raw) - len(raw.lstrip(" "))
        if indent == 0:  # a note after the list
            items.append([None, raw])
            continue
        if items and items[-1][0] is not None and (indent > 6 or not m) and not re.match(r"^ +\d+  ", raw):
            items[-1][1] = (items[-1][1] + " " + raw.strip()).strip()
        elif m:
            items.append([m.group(1), m.group(2).strip()])
    return items


def tp(items, bold=True):
    out = []
    for name, text in items:
        if name is None:
            out += [".PP", line(text)]
        else:
            out += [".TP", (".B " if bold else "") + line(name), line(text)]
    return out


def page(program, summary, commands):
    name = os.path.basename(program)
    usage, parts = blocks(run_help(program))
    title = esc(name.upper())
    roff = [f'.TH {title} 1 "{DATE}" "{name}" "User Commands"',
            ".SH NAME", f"{esc(name)} \\- {esc(summary)}",
            ".SH SYNOPSIS", line(usage.replace("Usage: ", "", 1))]
    prose, sections = [], {}
    for heading, body in parts:
        if heading is None:
            (sections.setdefault("FILES", []) if body[0].startswith("Program folder:") else prose).append(body)
        else:
            sections.setdefault(heading, []).extend(body)
    roff.append(".SH DESCRIPTION")
    for body in prose:
        if all(b.startswith("  ") for b in body):
            roff += [".PP", ".nf"] + [line(b) for b in body] + [".fi"]
        else:
            roff += [".PP", line(" ".join(b.strip() for b in body))]
    for heading, title in (("Options", "OPTIONS"), ("Arguments", "ARGUMENTS")):
        if heading in sections:
            roff += [f".SH {title}"] + tp(entries(sections[heading]))
    if commands and "Commands" in sections:
        roff.append(".SH COMMANDS")
        for cmd, text in entries(sections["Commands"]):
            cusage, cparts = blocks(run_help(program, cmd))
            roff += [f".SS {esc(cmd)}", line(text[0].upper() + text[1:] + "."), ".PP",
                     ".B " + line(cusage.replace("Usage: ", "", 1))]
            for heading, body in cparts:
                if heading in ("Options", "Arguments"):
                    roff += [".PP", heading + ":", ".RS"] + tp(entries(body)) + [".RE"]
                elif heading == "Exit codes":
                    codes = ", ".join(n for n, _ in entries(body) if n is not None)
                    roff += [".PP", line(f"Exit codes: {codes} (see EXIT STATUS).")]
                elif heading is None and not body[0].startswith("Program folder:") and body is not cparts[0][1]:
                    roff += [".PP", line(" ".join(b.strip() for b in body))]
    if "Exit codes" in sections:
        roff += [".SH EXIT STATUS"] + tp(entries(sections["Exit codes"]))
    if "Environment" in sections:
        roff += [".SH ENVIRONMENT"] + tp(entries(sections["Environment"]))
    if "FILES" in sections:
        roff.append(".SH FILES")
        for body in sections["FILES"]:
            roff += [".PP", line(" ".join(b.strip() for b in body))]
    others = [p for p in ("braxel", "braxel-cli", "serflash") if p != name]
    roff += [".SH SEE ALSO", ", ".join("\\fB" + esc(p) + "\\fR(1)" for p in others),
             ".PP", "The user guide: /usr/share/doc/braxel/user-guide.md"]
    return "\n".join(roff) + "\n"


def main():
    program, summary, out = sys.argv[1:4]
    text = page(program, summary, "--commands" in sys.argv[4:])
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
