#!/usr/bin/env python3
"""The release as the README builds it: `cmake --workflow --preset release`
configures the programs optimised, without the tests and without warnings
as errors, so that no test library is needed, and builds them; with debian/
gone, for the build needs nothing from it. Two builds of the same sources
in two places install the same bytes, the manual pages dated by the release
date, or by SOURCE_DATE_EPOCH when it is set.

    release_test.py --source-dir DIR [--cmake PATH] [unittest options]
"""
import datetime
import filecmp
import json
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import Case  # noqa: E402
from run_checks import run_tool  # noqa: E402
from runner import run_cases  # noqa: E402

SOURCE_DIR = None
CMAKE = "cmake"
BUILD_TIMEOUT = 280
# Build trees and caches are no part of the sources.
# A distribution's packaging (debian/) is no part of what the build needs.
NOT_SOURCES = shutil.ignore_patterns("build", "build-*", ".git", ".cache", "__pycache__", "compile_commands.json",
                                     "debian")


def release_date():
    """The date of the release, as NEWS's first line gives it: "autocor 0.1.0 (2026-12-23)"."""
    with open(os.path.join(SOURCE_DIR, "NEWS")) as f:
        return re.fullmatch(r"autocor \S+ \((\d{4}-\d\d-\d\d)\)", f.readline().strip()).group(1)


def manual_date(build):
    """The date on the first line of the built manual page of autocor."""
    with open(os.path.join(build, "man", "autocor.1")) as f:
        return f.readline().split('"')[1]


def files_under(root):
    """The files below `root`, as paths relative to it."""
    return sorted(os.path.relpath(os.path.join(d, n), root) for d, _, names in os.walk(root) for n in names)


class Release(Case):
    def setUp(self):
        super().setUp()
        self.root = self.dir
        self.env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "CMAKE_BUILD_TYPE")}

    def workflow(self, place, *first, debian=None):
        """The sources (without debian/) copied to `place` under the root,
        built by the release workflow (configured first with `first`, if
        any) and installed, stripped, into a prefix; the build folder and
        the prefix. `debian`, if given, is another distribution's debian/,
        as {file name: text}."""
        source = os.path.join(self.root, place)
        shutil.copytree(SOURCE_DIR, source, ignore=NOT_SOURCES, symlinks=True)
        for name, text in (debian or {}).items():
            os.makedirs(os.path.dirname(os.path.join(source, "debian", name)), exist_ok=True)
            with open(os.path.join(source, "debian", name), "w") as f:
                f.write(text)
        if first:
            run_tool(self, [CMAKE, "--preset", "release", *first], cwd=source, env=self.env, timeout=BUILD_TIMEOUT)
        run_tool(self, [CMAKE, "--workflow", "--preset", "release"], cwd=source, env=self.env, timeout=BUILD_TIMEOUT)
        build = os.path.join(source, "build-release")
        prefix = os.path.join(source, "installed")
        run_tool(self, [CMAKE, "--install", build, "--prefix", prefix, "--strip"], env=self.env)
        return build, prefix

    def test_release_without_test_library_and_the_same_bytes_from_two_builds(self):
        # The first build cannot find GoogleTest or Python: the release needs neither.
        build, installed = self.workflow("a/src", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                                         "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON")
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            cache = f.read()
        for name, value in (("CMAKE_BUILD_TYPE", "Release"), ("BUILD_TESTING", "OFF"), ("AUTOCOR_WERROR", "OFF")):
            self.assertEqual(re.findall(r"^%s:\w+=(.*)$" % name, cache, re.M), [value], name)
        self.assertNotIn("GTest_DIR", cache)
        with open(os.path.join(build, "compile_commands.json")) as f:
            for entry in json.load(f):
                self.assertIn("-O3", entry["command"].split(), "optimised")
                self.assertNotIn("-Werror", entry["command"].split())
        # The programs and the manual pages in the build tree, as the README
        # says, before anything is installed.
        for path in ("autocor", "autocor-plot"):
            done = run_tool(self, [os.path.join(build, path), "--version"])
            self.assertTrue(done.stdout.startswith(path + " "), done.stdout)
        for path in ("man/autocor.1", "man/autocor-plot.1"):
            self.assertTrue(os.path.isfile(os.path.join(build, path)), path)

        # Elsewhere, with a debian/ of another distribution's making (another
        # revision, maintainer and date, no copyright file): the same bytes.
        changelog = ("autocor (0.1.0-3other1) experimental; urgency=low\n\n  * Packaged elsewhere.\n\n"
                     " -- Some One <some.one@example.net>  Fri, 01 Jan 2027 08:00:00 +0100\n")
        _, other = self.workflow("elsewhere/autocor-source",
                                 debian={"changelog": changelog, "source/format": "3.0 (quilt)\n"})
        self.assertEqual(files_under(installed), files_under(other))
        for path in files_under(installed):
            with self.subTest(path=path):
                self.assertTrue(filecmp.cmp(os.path.join(installed, path), os.path.join(other, path), shallow=False),
                                "%s differs between the two builds" % path)
        self.assertEqual(manual_date(build), release_date(), "the manual pages dated by the release")

        # SOURCE_DATE_EPOCH set takes the place of the release date.
        run_tool(self, [CMAKE, "--preset", "release"], cwd=os.path.dirname(build),
                 env=dict(self.env, SOURCE_DATE_EPOCH="1000000000"))
        self.assertEqual(manual_date(build), "2001-09-09")


class ReleaseDate(Case):
    """The packaging module's release data: the date of SOURCE_DATE_EPOCH
    against Python's reading of the same times, the release date without
    it, and NEWS's heading checked against the version and that date."""

    def setUp(self):
        super().setUp()
        self.root = self.dir
        shutil.copy(os.path.join(SOURCE_DIR, "LICENSE"), self.root)
        shutil.copy(os.path.join(SOURCE_DIR, "NEWS"), self.root)
        self.script = os.path.join(self.root, "read.cmake")
        with open(self.script, "w") as f:
            f.write('set(PROJECT_SOURCE_DIR "%s")\nset(PROJECT_VERSION %s)\ninclude("%s")\n'
                    'message("${AUTOCOR_DATE} ${AUTOCOR_RELEASE_DATE} ${AUTOCOR_COPYRIGHT}")\n'
                    % (self.root, self.version(), os.path.join(SOURCE_DIR, "cmake", "packaging.cmake")))
        self.env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}

    def version(self):
        with open(os.path.join(SOURCE_DIR, "NEWS")) as f:
            return f.readline().split()[1]

    def read(self, **env):
        return subprocess.run([CMAKE, "-P", self.script], env=dict(self.env, **env), capture_output=True, text=True,
                              timeout=60, stdin=subprocess.DEVNULL)

    def test_dates_of_source_date_epoch(self):
        release = release_date()
        done = self.read()
        self.assertEqual(done.stderr.split(None, 2), [release, release, "2026 The autocor developers\n"])
        for epoch in (0, 951782399, 951782400, 1000000000, 1709251199, 4107542399, 4107542400):
            with self.subTest(epoch=epoch):
                when = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
                done = self.read(SOURCE_DATE_EPOCH=str(epoch))
                self.assertEqual(done.stderr.split(None, 2)[:2], [when.strftime("%Y-%m-%d"), release])
        for wrong in ("", "yesterday", "-1", "12.5"):
            with self.subTest(wrong=wrong):
                done = self.read(SOURCE_DATE_EPOCH=wrong)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("SOURCE_DATE_EPOCH must be a number of seconds", done.stderr)

    def test_news_heading_must_be_the_version_and_date(self):
        with open(os.path.join(self.root, "NEWS")) as f:
            news = f.read()
        heading = news.splitlines()[0]
        for changed in (heading.replace(self.version(), "9.9.9"), heading.replace(release_date(), "2000-01-01"),
                        "Release notes"):
            with self.subTest(heading=changed):
                with open(os.path.join(self.root, "NEWS"), "w") as f:
                    f.write(news.replace(heading, changed, 1))
                done = self.read()
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("NEWS begins with '%s'" % changed, done.stderr)


if __name__ == "__main__":
    run_cases(globals(), paths=["source_dir"], values={"cmake": "cmake"})
