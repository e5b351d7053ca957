"""The tables that more than one place spells, each checked against the one
list the code or the build keeps, so that an entry added, renumbered or
dropped there fails here until every other place says so too:

- the manual page's two tables in DIAGNOSTICS name exactly the codes of
  runtime/errors.h and the locations of analysis/locations.h;
- the options: longOptions of program/command_line.cpp against the table
  of program/command_line.h, the usage text and shortOptions beside
  longOptions, the bash completion (completion/autocor) and the manual
  page's OPTIONS;
- the cross architectures: cmake/cross-architectures.txt against the cross
  presets of CMakePresets.json and the README's table of hosts;
- the page's examples of the point count and of --all against runs of the
  program: the points read for a count that is not an integer, the lags,
  the points --all counts, a count that reads no point and its warning.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from long_options import completion_words, long_options  # noqa: E402
from runner import run_cases  # noqa: E402

SOURCE_DIR = None
PROGRAM = None

CONSTANT = re.compile(r"inline constexpr (ErrorCode|Location) (\w+) = (\d+);")
# A table entry of the page: ".B 401\(en404" or ".B 701, 702, 707".
ENTRY = re.compile(r"^\.B ([0-9][0-9, ]*(?:\\\(en[0-9]+)?)$")


def read(*parts):
    with open(os.path.join(SOURCE_DIR, *parts), encoding="utf-8") as source:
        return source.read()


def constants(text, kind):
    return {name: int(value) for k, name, value in CONSTANT.findall(text) if k == kind}


def entry_numbers(entry):
    """The numbers one table entry names: a list, or a range first to last."""
    if "\\(en" in entry:
        first, last = entry.split("\\(en")
        return set(range(int(first), int(last) + 1))
    return {int(number) for number in entry.split(",")}


def manual_tables():
    """The codes and the locations of the page's DIAGNOSTICS section, each
    as a list of the numbers in the order the page gives them."""
    page = read("man", "autocor.1.in")
    section = page.split(".SH DIAGNOSTICS", 1)[1].split("\n.SH ", 1)[0]
    codes_part, locations_part = section.split("The location tells", 1)
    codes_part = codes_part.split("The codes:", 1)[1]

    def numbers(part):
        found = []
        for line in part.splitlines():
            match = ENTRY.match(line.strip())
            if match:
                found.extend(sorted(entry_numbers(match.group(1))))
        return found
    return numbers(codes_part), numbers(locations_part)


class ManualTablesTest(unittest.TestCase):
    def setUp(self):
        self.codes, self.locations = manual_tables()

    def test_each_number_is_named_once(self):
        for name, numbers in (("code", self.codes), ("location", self.locations)):
            repeated = sorted({n for n in numbers if numbers.count(n) > 1})
            self.assertEqual(repeated, [], "the page names these %ss twice" % name)

    def test_codes_are_the_run_time_error_codes(self):
        code = constants(read("runtime", "errors.h"), "ErrorCode")
        run_time = {value for name, value in code.items() if 1 <= value <= 255}
        self.assertEqual(sorted(set(self.codes)), sorted(run_time))

    def test_locations_are_the_check_points_of_the_run(self):
        code = set(constants(read("analysis", "locations.h"), "Location").values())
        self.assertEqual(sorted(set(self.locations)), sorted(code))


# ---- The options --------------------------------------------------------

LONG = re.compile(r"(?<![\w-])--([a-z][a-z-]*[a-z])")
SHORT = re.compile(r"(?<![\w-])-([a-zA-Z])(?![\w-])")
# An option and what follows it: a value is one blank and a word after it.
LONG_WITH_VALUE = re.compile(r"(?<![\w-])--([a-z][a-z-]*[a-z])(?= \S|=)")


def header_table():
    """The table in the opening comment of program/command_line.h: its
    lines from the first invocation (`//   autocor`) to the next empty
    comment line."""
    lines = read("program", "command_line.h").splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("//   autocor"))
    end = next(i for i in range(start, len(lines)) if lines[i].strip() == "//")
    return "\n".join(lines[start:end])


def usage_entries():
    """The usage text's entries below its synopsis, each as (long option,
    its letter or None, whether a value follows), in the text's order."""
    source = read("program", "command_line.cpp")
    literal = re.search(r"constexpr std::string_view usage =\n(.*?);\n", source, re.S).group(1)
    text = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literal))
    text = text.replace("\\n", "\n").replace("\\'", "'").replace('\\"', '"').replace("\\\\", "\\")
    entries = []
    for line in text.splitlines():
        entry = re.match(r"  (?:-([a-zA-Z]), |    )--([a-z][a-z-]*[a-z])( \S)?", line)
        if entry:
            entries.append((entry.group(2), entry.group(1), entry.group(3) is not None))
    return entries


def manual_entries():
    """The entries of the manual page's OPTIONS (the line after each .TP)
    that name a long option, each as the long options and the letters it
    names, once each (`\\-n " text" "\\fR, \\fP\\-\\-count " text ...`: count
    and n); the entry of `--` alone names none."""
    page = read("man", "autocor.1.in")
    lines = page.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0].splitlines()
    entries = []
    for line, head in zip(lines, lines[1:]):
        if not line.startswith(".TP"):
            continue
        names = {n.replace("\\-", "-") for n in re.findall(r"\\-\\-([a-z](?:[a-z]|\\-[a-z])*)", head)}
        letters = set(re.findall(r"(?<!\\-)\\-([a-zA-Z])(?![a-zA-Z\\])", head))
        if names:
            entries.append((sorted(names), sorted(letters)))
    return entries


def completion_script():
    return read("completion", "autocor")


def case_patterns(script, word):
    """The words of the patterns of the first `case WORD in` of a shell
    script, those of the cases nested in it left out."""
    lines = script.split("case %s in\n" % word, 1)[1].splitlines()
    words, depth = set(), 0
    for line in lines:
        line = line.strip()
        if re.match(r"case .* in$", line):
            depth += 1
        elif line == "esac" or line.startswith("esac "):
            if depth == 0:
                break
            depth -= 1
        elif depth == 0 and not line.startswith("#"):
            pattern = re.match(r"([^()]+)\)", line)
            if pattern:
                words.update(w.strip() for w in pattern.group(1).split("|"))
    return words


class OptionListsTest(unittest.TestCase):
    """Every place that lists autocor's options names exactly those of
    longOptions, with the same letters and values."""

    def setUp(self):
        self.options = long_options(SOURCE_DIR)
        self.names = sorted(o.name for o in self.options)
        self.letters = sorted(o.letter for o in self.options if o.letter)
        self.letter_of = {o.name: o.letter for o in self.options}
        self.value_of = {o.name: o.value for o in self.options}

    def test_each_option_once_in_long_options(self):
        self.assertEqual(len(set(self.names)), len(self.names), "an option twice in longOptions")
        self.assertEqual(len(set(self.letters)), len(self.letters), "a letter twice in longOptions")

    def test_short_options_are_the_letters_of_long_options(self):
        spelled = re.search(r'constexpr char shortOptions\[\] = "\+:([^"]*)";', read("program", "command_line.cpp"))
        letters = re.findall(r"([a-zA-Z])(:?)", spelled.group(1))
        self.assertEqual(sorted(letter for letter, _ in letters), self.letters)
        by_letter = {o.letter: o.value for o in self.options if o.letter}
        for letter, colon in letters:
            self.assertEqual(colon == ":", by_letter.get(letter), "-%s takes a value as its long option" % letter)

    def test_header_table(self):
        table = header_table()
        self.assertEqual(sorted(set(LONG.findall(table))), self.names, "the options of command_line.h's table")
        self.assertEqual(sorted(set(SHORT.findall(table))), self.letters, "the letters of command_line.h's table")
        self.assertEqual(sorted(set(LONG_WITH_VALUE.findall(table))),
                         sorted(n for n in self.names if self.value_of[n]), "the options shown with a value")

    def test_usage_text(self):
        entries = usage_entries()
        self.assertEqual(sorted(name for name, _, _ in entries), self.names, "the usage text's entries")
        for name, letter, value in entries:
            with self.subTest(option=name):
                self.assertEqual(letter, self.letter_of.get(name), "its letter in the usage text")
                self.assertEqual(value, self.value_of.get(name), "a value shown in the usage text")

    def test_manual_page(self):
        entries = manual_entries()
        for names, letters in entries:
            with self.subTest(entry=names):
                self.assertEqual(len(names), 1, "one option an entry")
                letter = self.letter_of.get(names[0])
                self.assertEqual(letters, [letter] if letter else [], "its letter in OPTIONS")
        self.assertEqual(sorted(names[0] for names, _ in entries), self.names, "the entries of OPTIONS")

    def test_bash_completion(self):
        script = completion_script()
        offered = [words.split() for words in re.findall(r'compgen -W "([^"]*)"', script)]
        offered = [words for words in offered if all(w.startswith("-") for w in words)]
        self.assertEqual(len(offered), 1, "one list of the options in the completion")
        self.assertEqual(sorted(offered[0]), sorted(completion_words(SOURCE_DIR)), "the options completed")
        # After an option that takes a value, the value is completed (or
        # nothing), never an option: each is a case of the word before.
        patterns = case_patterns(script, "$prev")
        for option in self.options:
            if option.value:
                with self.subTest(option=option.name):
                    self.assertIn("--" + option.name, patterns, "the value of --%s" % option.name)
                    if option.letter:
                        self.assertIn("-" + option.letter, patterns, "the value of -%s" % option.letter)

    def test_bash_completion_of_a_group_of_letters(self):
        # -ai FILE: the completion knows every letter, and which of them
        # take a value (the last letter of the group, or the rest of the word).
        script = completion_script()
        with_value = sorted(o.letter for o in self.options if o.letter and o.value)
        without = sorted(o.letter for o in self.options if o.letter and not o.value)
        group = re.search(r"\[\[ \$prev =~ \^-\[([a-zA-Z]+)\]\+\$ \]\]", script).group(1)
        self.assertEqual(sorted(group), self.letters, "the letters of a group")
        taking = re.search(r"case \$\{group:j:1\} in\s*\n\s*([a-zA-Z |]+)\) break", script).group(1)
        self.assertEqual(sorted(letter.strip() for letter in taking.split("|")), with_value,
                         "the letters that take a value")
        before_input = re.search(r"\^-\[([a-zA-Z]+)\]\*i\(", script).group(1)
        self.assertEqual(sorted(before_input), without, "the letters that may come before -i in a group")


# ---- The cross architectures --------------------------------------------

def cross_architectures():
    """The lines of cmake/cross-architectures.txt, each as its fields
    (preset, debian, triplet, processor, qemu, start)."""
    rows = []
    for line in read("cmake", "cross-architectures.txt").splitlines():
        if line.strip() and not line.startswith("#"):
            rows.append(line.split())
    return rows


def readme_hosts():
    """The README's table of hosts: each architecture (Debian's name) with
    the presets its last column names."""
    lines = read("README.md").splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("| architecture |"))
    hosts = {}
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        hosts[cells[0].split()[0]] = re.findall(r"`([^`]+)`", cells[-1])
    return hosts


class ArchitectureListTest(unittest.TestCase):
    """The toolchain file and the scripts read the list; the presets, which
    cannot, and the README name exactly its architectures."""

    def setUp(self):
        self.rows = cross_architectures()
        self.presets = [row[0] for row in self.rows]

    def test_each_line_whole(self):
        for row in self.rows:
            with self.subTest(preset=row[0]):
                self.assertEqual(len(row), 6, "preset, debian, triplet, processor, qemu, start")
        self.assertEqual(sorted(int(row[5]) for row in self.rows), list(range(1, len(self.rows) + 1)),
                         "each place in the order the tests start once")
        for column in range(3):
            names = [row[column] for row in self.rows]
            self.assertEqual(len(set(names)), len(names), "each name once")

    def test_presets_are_the_cross_presets(self):
        presets = json.loads(read("CMakePresets.json"))
        configure = [p["name"] for p in presets["configurePresets"] if p.get("inherits") == "cross"]
        self.assertEqual(configure, self.presets, "the configure presets that inherit cross")
        for kind in ("buildPresets", "testPresets"):
            with self.subTest(kind=kind):
                named = [p["configurePreset"] for p in presets[kind] if p.get("configurePreset") in configure]
                self.assertEqual(named, self.presets)

    def test_readme_table_of_hosts(self):
        hosts = readme_hosts()
        cross = {debian: [preset] for preset, debian, *_ in self.rows}
        self.assertEqual({debian: p for debian, p in hosts.items() if debian != "amd64"}, cross)


# ---- The page's examples against the program ------------------------------

NUMBER_WORDS = {"one": 1, "two": 2, "three": 3, "four": 4, "five": 5}
COUNT = r"(\\?-?\d+(?:\.\d+)?)"
# "2.6 reads 2 points", "--count 2.5\nreads two points"
READS = re.compile(COUNT + r"\s+reads\s+(\d+|" + "|".join(NUMBER_WORDS) + r")\b")
# "5.5 gives the lags 0 and 1"
LAGS = re.compile(COUNT + r" gives the lags? ([\d, and]+?)\)")
# ".B 1,,3\nis 3 points", ".B 1,2,3,\nand a line end are 3 points"
ALL_POINTS = re.compile(r"^\.B ([0-9,]+)\n(and a line end )?(?:is|are) (\d+) points?", re.M)
NO_POINT = re.compile(r"^(autocor: no point was read \(the point count is (\S+)\): autograf\.dat is left empty)$",
                      re.M)


def unescaped(text):
    return text.replace("\\-", "-")


class ManualExamplesTest(unittest.TestCase):
    """What the page says a count and --all do, each example found in its
    text and run: an example reworded so that it is no longer found fails
    the count of examples, one that is no longer true fails its run."""

    def setUp(self):
        self.page = read("man", "autocor.1.in")
        self.dir = tempfile.mkdtemp(prefix="autocor-manual-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with open(os.path.join(self.dir, "autocor.dat"), "w") as series:
            series.write(",".join(str(n) for n in range(1, 41)))

    def run_program(self, *arguments, data=None):
        if data is not None:
            with open(os.path.join(self.dir, "series.txt"), "w") as series:
                series.write(data)
        output = os.path.join(self.dir, "autograf.dat")
        if os.path.exists(output):
            os.remove(output)
        done = subprocess.run([PROGRAM, *arguments], cwd=self.dir, capture_output=True, timeout=20)
        with open(output, "rb") as written:
            lines = written.read().count(b"\r\n")
        return done.returncode, done.stdout.count(b"S= "), lines, done.stderr

    def test_the_points_a_count_reads(self):
        examples = [(unescaped(count), NUMBER_WORDS.get(points) or int(points))
                    for count, points in READS.findall(self.page)]
        self.assertGreaterEqual(len(examples), 4, "the page's examples of the points a count reads")
        for count, points in examples:
            with self.subTest(count=count):
                status, read_points, _, err = self.run_program("-n", count)
                self.assertEqual((status, read_points), (0, points), err)

    def test_the_lags_of_a_count(self):
        examples = LAGS.findall(self.page)
        self.assertGreaterEqual(len(examples), 1, "the page's examples of the lags")
        for count, lags in examples:
            with self.subTest(count=count):
                status, _, lines, err = self.run_program("-n", unescaped(count))
                self.assertEqual((status, lines), (0, len(re.findall(r"\d+", lags))), err)

    def test_the_points_all_counts(self):
        examples = ALL_POINTS.findall(self.page)
        self.assertGreaterEqual(len(examples), 2, "the page's examples of --all")
        for fields, line_end, points in examples:
            with self.subTest(fields=fields, line_end=bool(line_end)):
                data = fields + ("\n" if line_end else "")
                status, read_points, _, err = self.run_program("-a", "-i", "series.txt", data=data)
                self.assertEqual((status, read_points), (0, int(points)), err)

    def test_a_count_that_reads_no_point(self):
        examples = NO_POINT.findall(self.page)
        self.assertEqual(len(examples), 1, "the page's warning of a count that reads no point")
        for line, count in examples:
            status, read_points, lines, err = self.run_program("-n", unescaped(count))
            self.assertEqual((status, read_points, lines), (0, 0, 0))
            self.assertEqual(err.decode(), unescaped(line) + "\n")


if __name__ == "__main__":
    run_cases(globals(), paths=["source_dir", "program"])
