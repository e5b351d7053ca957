"""The manual page is the reference for the error codes and the locations of
the error report: its two tables in DIAGNOSTICS must name exactly the codes of
runtime/errors.h and the locations of analysis/locations.h, no more and no
fewer, so that a code or a check point added, renumbered or dropped in the
code fails here until the page says so too.
"""
import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from runner import run_cases  # noqa: E402

SOURCE_DIR = None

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


if __name__ == "__main__":
    run_cases(globals(), paths=["source_dir"])
