#!/usr/bin/env python3
"""Generates the C++ source of a launcher file table.

    asset_table.py --list FILES --output OUT.cpp --function qualified::name

FILES holds one "<served path>=<absolute file>" a line. The generated source defines
`talvane::context::AssetTable <function>()` over the files' bytes, embedded as they are (files
with identical bytes share one array), with the table's script hashes:

* global: one per served path ending in ".js": 'sha256-' + base64(SHA-256 of the bytes);
* per page: for every served path ending in ".html", one hash per inline script element (a
  script element without a src attribute), taken over the element's text as the web view's HTML
  parser hands it to the policy check: the document decoded as UTF-8, line breaks normalised to
  LF, NUL characters replaced by U+FFFD, character references left as they stand.

Any missing or unreadable file, bad path or page that cannot be read fails the generation, and
with it the build.
"""

import argparse
import base64
import hashlib
import html.parser
import os
import re
import sys

BYTES_PER_LINE = 20


class GenerationError(Exception):
    pass


def script_hash(data: bytes) -> str:
    digest = hashlib.sha256(data).digest()
    text = "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"
    if len(text) != 53:
        raise GenerationError(f"hash source {text} is not 53 characters")
    return text


class InlineScripts(html.parser.HTMLParser):
    """Collects the text of every script element without a src attribute."""

    def __init__(self, page):
        super().__init__(convert_charrefs=False)
        self.page = page
        self.texts = []
        self.in_script = False
        self.current = None

    def handle_starttag(self, tag, attrs):
        if tag != "script":
            return
        self.in_script = True
        has_src = any(name == "src" for name, _ in attrs)
        self.current = None if has_src else []

    def handle_startendtag(self, tag, attrs):
        if tag == "script":
            # HTML ignores the slash: the element would swallow the text after it.
            raise GenerationError(f"{self.page}: a self-closing <script/> is not supported")

    def handle_data(self, data):
        if self.in_script and self.current is not None:
            self.current.append(data)

    def handle_endtag(self, tag):
        if tag == "script" and self.in_script:
            if self.current is not None:
                self.texts.append("".join(self.current))
            self.in_script = False
            self.current = None

    def close(self):
        super().close()
        if self.in_script:
            raise GenerationError(f"{self.page}: a script element is not closed")


def inline_script_texts(page: str, data: bytes) -> list:
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        raise GenerationError(f"{page} is not UTF-8: {error}") from error
    text = text.replace("\r\n", "\n").replace("\r", "\n").replace("\0", "\ufffd")
    parser = InlineScripts(page)
    parser.feed(text)
    parser.close()
    return parser.texts


def check_served_path(path: str):
    segments = path.split("/")
    if len(path) < 2 or not path.startswith("/") or any(s in ("", ".", "..") for s in segments[1:]):
        raise GenerationError(f"'{path}' is not an absolute served path")
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in path):
        raise GenerationError(f"'{path}' contains a control character")


def read_list(list_file: str) -> list:
    entries = []
    seen = set()
    with open(list_file, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            line = line.rstrip("\n")
            if not line.strip():
                continue
            path, separator, file = line.partition("=")
            if not separator or not file:
                raise GenerationError(f"{list_file}:{number}: expected '<served path>=<file>', got '{line}'")
            check_served_path(path)
            if path in seen:
                raise GenerationError(f"'{path}' is listed twice")
            if not os.path.isabs(file):
                raise GenerationError(f"'{path}': '{file}' is not an absolute file name")
            seen.add(path)
            entries.append((path, file))
    return sorted(entries)


def cpp_string(text: str) -> str:
    out = ['"']
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F and char != "?":
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    out.append('"')
    return "".join(out)


def byte_lines(data: bytes) -> str:
    lines = []
    for start in range(0, len(data), BYTES_PER_LINE):
        chunk = data[start:start + BYTES_PER_LINE]
        lines.append("    " + ",".join(f"0x{b:02x}" for b in chunk) + ",")
    return "\n".join(lines)


def hash_list(hashes: list) -> str:
    return "{" + ", ".join(f"ScriptHash{{ScriptHashKind::script, {cpp_string(h)}}}" for h in hashes) + "}"


def generate(entries: list, function: str) -> str:
    match = re.fullmatch(r"((?:[A-Za-z_]\w*::)+)([A-Za-z_]\w*)", function)
    if not match:
        raise GenerationError(f"'{function}' is not a namespace-qualified function name")
    namespace, name = match.group(1)[:-2], match.group(2)

    arrays = {}       # bytes -> array name
    array_text = []
    files = []        # (path, array name or None, size)
    global_hashes = []
    pages = []
    for path, file in entries:
        try:
            with open(file, "rb") as handle:
                data = handle.read()
        except OSError as error:
            raise GenerationError(f"'{path}': cannot read {file}: {error.strerror}") from error
        if data and data not in arrays:
            array = f"kFile{len(arrays)}"
            arrays[data] = array
            array_text.append(f"// {os.path.basename(file)}\nalignas(16) const std::uint8_t {array}[] = {{\n"
                              f"{byte_lines(data)}\n}};\n")
        files.append((path, arrays.get(data), len(data)))
        if path.endswith(".js"):
            global_hashes.append(script_hash(data))
        if path.endswith(".html"):
            texts = inline_script_texts(path, data)
            pages.append((path, [script_hash(t.encode("utf-8")) for t in texts]))

    file_lines = []
    for path, array, size in files:
        span = f"std::span<const std::uint8_t>({array}, std::size_t{{{size}}})" if array else "std::span<const std::uint8_t>()"
        file_lines.append(f"        AssetFile{{{cpp_string(path)}, {span}}},")
    page_lines = [f"        PageScriptHashes{{{cpp_string(p)}, {hash_list(h)}}}," for p, h in pages]

    return f"""// Generated at build time by cmake/asset_table.py; do not edit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include "context/asset_table.h"

namespace {{

{chr(10).join(array_text)}
}}  // namespace

namespace {namespace} {{

talvane::context::AssetTable {name}() {{
    using namespace talvane::context;
    auto table = AssetTable::create(
        {{
{chr(10).join(file_lines)}
        }},
        {hash_list(global_hashes)},
        {{
{chr(10).join(page_lines)}
        }});
    if (!table) {{
        // The generator checked everything create() checks; only a broken build gets here.
        std::fprintf(stderr, "launcher file table: %s\\n", table.error().c_str());
        std::abort();
    }}
    return std::move(table).value();
}}

}}  // namespace {namespace}
"""


def main():
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--list", required=True)
    arguments.add_argument("--output", required=True)
    arguments.add_argument("--function", required=True)
    options = arguments.parse_args()
    try:
        source = generate(read_list(options.list), options.function)
    except GenerationError as error:
        print(f"asset_table.py: {error}", file=sys.stderr)
        return 1
    temporary = options.output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as handle:
        handle.write(source)
    os.replace(temporary, options.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
