"""autocor's options as the code has them: the table `longOptions` of
program/command_line.cpp that getopt_long reads, the one list the other
places that name the options are checked against (manual_tables_test.py)
or built from (the completion's expected words in install_test.py).
"""
import collections
import os
import re

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# name: the long option without its dashes; value: whether it takes one;
# letter: its short option, or None for one without.
Option = collections.namedtuple("Option", "name value letter")

TABLE = re.compile(r"const option longOptions\[\] = \{\n(.*?)\n\};", re.S)
ROW = re.compile(r'\{"([^"]+)", (no_argument|required_argument), nullptr, (?:\'(.)\'|\w+)\},')


def long_options(source_dir=SOURCE_DIR):
    """The options of longOptions, in its order."""
    with open(os.path.join(source_dir, "program", "command_line.cpp"), encoding="utf-8") as source:
        table = TABLE.search(source.read())
    if table is None:
        raise ValueError("no longOptions table in program/command_line.cpp")
    options = []
    for line in table.group(1).splitlines():
        line = line.strip()
        if line == "{nullptr, 0, nullptr, 0},":
            continue
        row = ROW.fullmatch(line)
        if row is None:
            raise ValueError("a row of longOptions not understood: %s" % line)
        options.append(Option(row.group(1), row.group(2) == "required_argument", row.group(3)))
    return options


def completion_words(source_dir=SOURCE_DIR):
    """What the bash completion offers for a word "-": every long option,
    then every short one, each in the order of longOptions."""
    options = long_options(source_dir)
    return (["--" + o.name for o in options] +
            ["-" + o.letter for o in options if o.letter is not None])
