# SPDX-License-Identifier: Apache-2.0
"""The public surface as its copies must show it, read from the release markers of the header.

Every function the shared object exports is declared in include/KorvelSecurity.h with
KORVELSECURITY_API(major, minor), the release that added it; a class's exported members carry
one each. This is the one reader of the header. It writes the shared object's version script,
src/exports.map, which the build links with (so that building the library needs no Python),
and the tests hold that file, the dynamic symbol table, the Debian symbols file, the manual's
synopsis and the README to what it reads. After a change of the header's markers:

    python3 tests/install/surface.py --version <project version> > src/exports.map

It knows the little C++ the header uses: namespaces, classes with access specifiers, and
function declarations whose parameters are named and hold no parentheses or templates.
"""
import argparse
import os
import re
import sys
from dataclasses import dataclass

NAMESPACE = "KorvelSecurity"
MARKER = "KORVELSECURITY_API"
IDENTIFIER = r"[A-Za-z_][A-Za-z0-9_]*"
FUNCTION_NAME = r"(~?[A-Za-z_][A-Za-z0-9_]*|operator *[^ A-Za-z0-9_]+)"
BUILTIN_WORDS = {"int", "char", "short", "long", "unsigned", "signed", "bool", "float", "double",
                 "void", "const"}


class SurfaceError(Exception):
    """A text this reader refuses: what it would take from it would not be the interface."""


@dataclass
class Declaration:
    node: str       # "KORVELSECURITY_1.2", "" where unmarked
    symbol: str     # as the demangler writes it, without [abi:...] tags
    spelling: str   # the declaration with its parameter names, in one spelling
    call: str       # "Class::Name(names)" or "Name(names)", as the README's rows write it


def strip(text):
    """The C++ text without comments or preprocessor lines, its white space collapsed."""
    if re.search(r"/\*(?:(?!\*/).)*$", text, re.S):
        raise SurfaceError("unterminated comment")
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"(?m)^[ \t]*#.*$", "", text)
    return re.sub(r"\s+", " ", text)


def spelling(text):
    """One spelling of a declaration: no white space around * & ( ) , and single spaces."""
    text = re.sub(r" +", " ", text)
    return re.sub(r" *([*&(),]) *", r"\1", text).strip()


def demangled_type(text, classes):
    """A type as the demangler writes it: "const T*" is "T const*", own classes qualified."""
    text = spelling(text)
    const = ""
    if text.startswith("const "):
        text, const = text[len("const "):], " const"
    match = re.fullmatch(r"([^*&]+)([*&]*)", text)
    if not match:
        raise SurfaceError(f"cannot read the type '{text}'")
    core, ops = match.groups()
    if core in ("std::size_t", "std::uint64_t"):
        core = "unsigned long"  # the demangler's name for them on the LP64 targets built here
    if core in classes:
        core = f"{NAMESPACE}::{core}"
    return core + const + ops


def statements(text):
    """The statements and braces of a stripped text, in order: '{' ends the statement that
    opens a scope, '}' is one of its own."""
    parts = text.replace("{", "{;").replace("}", ";};").split(";")
    return [part.strip() for part in parts if part.strip()]


def parse(text, source, marked=False):
    """The function declarations of the namespace in a C++ text, in order, and its classes.
    With marked, only marked declarations count, and a public one without a marker is refused
    (a private member needs none: it is not exported). Deleted, defaulted and inline
    functions never count."""
    text = strip(text)
    if re.search(r"[][]", text):
        raise SurfaceError(f"{source}: brackets are not part of the C++ read here")
    classes = re.findall(rf"(?:class|struct) ({IDENTIFIER}) *[:{{]", text)
    scopes = []  # [kind, name, access] for each open brace
    declarations = []
    for statement in statements(text):
        if statement == "}":
            if not scopes:
                raise SurfaceError(f"{source}: unbalanced braces")
            scopes.pop()
            continue
        in_class = bool(scopes) and scopes[-1][0] == "class"
        while in_class:
            match = re.fullmatch(r"(public|private|protected) *: *(.*)", statement)
            if not match:
                break
            scopes[-1][2], statement = match.groups()
        if statement.endswith("{"):
            if match := re.fullmatch(rf"namespace ({IDENTIFIER}) *\{{", statement):
                scopes.append(["namespace", match[1], "public"])
            elif match := re.search(rf"(?:^| )(class|struct) ({IDENTIFIER})[^(]*\{{$", statement):
                scopes.append(["class", match[2], "private" if match[1] == "class" else "public"])
            else:
                scopes.append(["body", "", "private"])
            continue
        if "(" not in statement or any(scope[0] == "body" for scope in scopes):
            continue
        qualifier = "::".join(s[1] for s in scopes)
        if not re.match(rf"{NAMESPACE}(::|$)", qualifier):
            continue
        if re.match(r"(constexpr|inline) ", statement):
            continue
        access = scopes[-1][2]
        node = ""
        marker = re.search(rf"{MARKER} *\( *([0-9]+) *, *([0-9]+) *\) *", statement)
        if marker:
            node = f"KORVELSECURITY_{marker[1]}.{marker[2]}"
            statement = re.sub(rf"{MARKER} *\([^)]*\) *", "", statement)
        elif MARKER in statement:
            raise SurfaceError(f"{source}: cannot read the marker of '{statement}'")
        elif re.search(r"= *(delete|default) *$", statement):
            continue
        elif marked:
            if access == "private":
                continue
            raise SurfaceError(f"{source}: '{statement}' has no release marker {MARKER}(major, "
                               "minor): it would not be exported")
        if MARKER in statement:
            raise SurfaceError(f"{source}: cannot read the marker of '{statement}'")
        declarations.append(read_declaration(statement, qualifier, node, classes, source))
    if scopes:
        raise SurfaceError(f"{source}: unbalanced braces")
    return declarations, classes


def read_declaration(statement, qualifier, node, classes, source):
    match = re.fullmatch(r"([^()]*)\(([^()]*)\)([^()]*)", statement)
    if not match:
        raise SurfaceError(f"{source}: cannot read the declaration '{statement}'")
    head, parameters, tail = match.groups()
    match = re.search(FUNCTION_NAME + " *$", head)
    if not match:
        raise SurfaceError(f"{source}: no function name in '{statement}'")
    name = match[1].replace(" ", "")
    result = re.sub(r"(^| )(explicit|virtual|inline) ", r"\1", " " + head[:match.start()])
    parameters = parameters.strip()
    types, names = [], []
    if parameters not in ("", "void"):
        for parameter in parameters.split(","):
            parameter = re.sub(r"=.*$", "", parameter).strip()
            match = re.fullmatch(rf"(.*[^A-Za-z0-9_:])({IDENTIFIER})", parameter)
            if not match or not match[1].strip() or match[2] in BUILTIN_WORDS:
                raise SurfaceError(f"{source}: every parameter has a name; not '{parameter}' in "
                                   f"'{statement}'")
            types.append(demangled_type(match[1], classes))
            names.append(match[2])
    const = " const" if re.search(r"(^| )const( |$)", tail) else ""
    inner = re.sub(rf"^{NAMESPACE}(::|$)", "", qualifier)
    call = f"{inner + '::' if inner else ''}{name}({', '.join(names)})"
    tail = re.sub(r" *= *(delete|default|0) *$", "", tail)
    tail = re.sub(r"(^| )(noexcept|override|final)( |$)", " ", tail)
    return Declaration(
        node=node,
        symbol=f"{qualifier}::{name}({', '.join(types)}){const}",
        spelling=spelling(f"{result.strip()} {qualifier}::{name}({parameters}){tail}"),
        call=call)


def header_surface(text, source):
    """The marked declarations of the public header."""
    declarations, _ = parse(text, source, marked=True)
    if not declarations:
        raise SurfaceError(f"{source}: no function carries a release marker")
    return declarations


def release(node):
    """(major, minor) of a node "KORVELSECURITY_<major>.<minor>"."""
    major, minor = node.removeprefix("KORVELSECURITY_").split(".")
    return int(major), int(minor)


def export_map(declarations, project_version, source):
    """The version script of the shared object: one node a release, each inheriting the one
    before, the first making everything else local, and in each a pattern of every marked
    function's qualified name. ld's version scripts take letters, digits, _ and :: in a name,
    and glob characters: a destructor's ~ or an operator's sign is matched by ?. A pattern
    must not also match a function of another node, and no marker may name a release after
    the project's version."""
    released = tuple(int(part) for part in project_version.split(".")[:2])
    patterns = []  # (pattern, node), in the header's order
    for declaration in declarations:
        name = declaration.symbol.split("(")[0]
        pattern = re.sub(r"[^A-Za-z0-9_:]", "?", name) + "*"
        if release(declaration.node) > released:
            raise SurfaceError(f"{source}: a marker names release "
                               f"{declaration.node.removeprefix('KORVELSECURITY_')}, after the "
                               f"project's version {project_version}")
        glob = "".join("." if c == "?" else re.escape(c) for c in pattern[:-1])
        for other in declarations:
            if other.node != declaration.node and re.match(glob, other.symbol.split("(")[0] + "("):
                raise SurfaceError(f"{source}: the pattern {pattern} of {declaration.node} would "
                                   f"also bind {other.symbol}, of {other.node}: rename one of them")
        if (pattern, declaration.node) not in patterns:
            patterns.append((pattern, declaration.node))
    text = ("/* SPDX-License-Identifier: Apache-2.0\n"
            " * Written by tests/install/surface.py from the header's release markers. */\n")
    previous = ""
    for node in sorted({node for _, node in patterns}, key=release):
        if previous:
            text += "\n"
        text += f"{node} {{\n  global:\n    extern \"C++\" {{\n"
        text += "".join(f"      {pattern};\n" for pattern, of in patterns if of == node)
        text += "    };\n  local:\n    *;\n};\n" if not previous else f"    }};\n}} {previous};\n"
        previous = node
    return text


def manual_synopsis(text):
    """The SYNOPSIS section of a roff manual as C++ text: each request's arguments (quoted or
    bare words) joined as roff joins them, .B and .I with spaces, .BI, .BR, ... without."""
    lines = []
    in_synopsis = False
    for line in text.splitlines():
        if re.match(r'\.SH +"?SYNOPSIS', line):
            in_synopsis = True
            continue
        if line.startswith(".SH"):
            in_synopsis = False
        match = re.match(r"\.(B|I|BI|IB|BR|RB|IR|RI) +(.*)$", line)
        if not in_synopsis or not match:
            continue
        words = [quoted or bare for quoted, bare in re.findall(r' *(?:"([^"]*)"|([^ "]+))',
                                                                 match[2])]
        line = (" " if match[1] in ("B", "I") else "").join(words)
        lines.append(line.replace("\\-", "-").replace("\\&", ""))
    return "".join(line + "\n" for line in lines)


def readme_rows(text):
    """The README's table rows that name a call: | `Name(a, b)` | or | `Class::Name(a)` |."""
    rows = []
    for line in text.splitlines():
        match = re.match(r"\| *`([A-Za-z_~][A-Za-z0-9_:~=]*\([^`]*\))` *\|", line)
        if match:
            rows.append(re.sub(r" *, *", ", ", match[1]))
    return rows


def differences(what, expected, found):
    """What only one of two lists holds, one line each."""
    missing = [item for item in expected if item not in found]
    extra = [item for item in found if item not in expected]
    return ([f"in the header, not in {what}: {item}" for item in missing] +
            [f"in {what}, not in the header: {item}" for item in extra])


def documented_differences(declarations, manual, readme, manual_name="the manual",
                           readme_name="the README"):
    """How the manual's synopsis and the README differ from the header's marked functions.
    The synopsis declares exactly them, with the header's types and parameter names (a
    class's members inside "class Name {" ... "};"). The README either sends its reader to the
    header and KorvelSecurity(3), with no function table, or has one row a marked free
    function, as `Name(pData, iDataLen)`, and no other row; a member's row is optional, and
    must match where there is one. Each class is named in the README either way."""
    synopsis, _ = parse(manual_synopsis(manual), manual_name)
    failures = differences(f"the synopsis of {manual_name}",
                           [d.spelling for d in declarations], [d.spelling for d in synopsis])
    rows = readme_rows(readme)
    if rows:
        expected = [d.call for d in declarations
                    if "::" not in d.call.split("(")[0] or d.call in rows]
        failures += differences(f"the table of {readme_name}", expected, rows)
    else:
        failures += [f"{readme_name} has no function table and does not name {link}"
                     for link in ("include/KorvelSecurity.h", "KorvelSecurity(3)")
                     if link not in readme]
    classes = dict.fromkeys(d.call.split("::")[0] for d in declarations
                            if "::" in d.call.split("(")[0])
    failures += [f"the class {name} is not named in {readme_name}" for name in classes
                 if f"`{name}`" not in readme]
    return failures


def std_string_spelled_short(text):
    """A demangled name with std::string as the header writes it: the demangler spells it out
    and tags a function returning one with [abi:cxx11], which the parameter lists imply."""
    text = text.replace("std::__cxx11::basic_string<char, std::char_traits<char>, "
                        "std::allocator<char> >", "std::string")
    return text.replace("[abi:cxx11]", "")


def export_differences(declarations, listing):
    """How `nm -D -C --defined-only` of the library differs from the header's marked
    functions, each bound to its node, and the version nodes from the markers' nodes. A
    constructor or destructor is two symbols of one name; each node is also an absolute (A)
    symbol of its own name."""
    found, nodes = set(), set()
    for line in std_string_spelled_short(listing).splitlines():
        if match := re.fullmatch(r"[0-9a-fA-F]* *A ([^@]+)(@.*)?", line):
            nodes.add(match[1])
        elif match := re.fullmatch(r"[0-9a-fA-F]* *[A-Za-z] (.+)", line):
            found.add(match[1])
        elif line:
            return [f"unexpected nm line: {line}"]
    expected = [f"{d.symbol}@@{d.node}" for d in declarations]
    failures = differences("the dynamic symbol table", sorted(set(expected)), sorted(found))
    failures += differences("the version nodes", sorted({d.node for d in declarations}),
                            sorted(nodes))
    return failures


def symbols_file_differences(declarations, symbols_file, demangle):
    """How a Debian symbols file differs from the header's marked functions: one entry each,
    mangled, at the version <major>.<minor>.0 of its node, and one for each node itself.
    demangle takes a list of mangled names and gives their demangled spellings."""
    entries = re.findall(r"^ (\S+)@(\S+) (\S+)$", symbols_file, re.M)
    names = demangle([name for name, _, _ in entries])
    found = []
    for (_, node, version), name in zip(entries, names):
        if name != node:
            name = std_string_spelled_short(name)
        found.append(f"{name}@{node} {version}")
    def version(node):
        return node.removeprefix("KORVELSECURITY_") + ".0"
    expected = {f"{d.symbol}@{d.node} {version(d.node)}" for d in declarations}
    expected |= {f"{d.node}@{d.node} {version(d.node)}" for d in declarations}
    return differences("the symbols file", sorted(expected), sorted(set(found)))


def main():
    parser = argparse.ArgumentParser(
        description="Writes the version script of the header's release markers to stdout.")
    parser.add_argument("--version", required=True, help="the project's version, e.g. 1.3.0")
    parser.add_argument("--header", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "include", "KorvelSecurity.h"))
    args = parser.parse_args()
    with open(args.header, encoding="utf-8") as header:
        text = header.read()
    try:
        sys.stdout.write(export_map(header_surface(text, args.header), args.version, args.header))
    except SurfaceError as error:
        sys.exit(f"surface.py: {error}")


if __name__ == "__main__":
    main()
