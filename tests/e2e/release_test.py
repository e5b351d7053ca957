#!/usr/bin/env python3
"""The release as the README builds it: `cmake --workflow --preset release`
configures the programs optimised, without the tests and without warnings
as errors, so that no test library is needed, builds them and packages the
.deb. Two builds of the same sources in two places give the same bytes, the
files dated by the latest debian/changelog entry, or by SOURCE_DATE_EPOCH
when it is set.

    release_test.py --source-dir DIR [--cmake PATH] [--cpack PATH] [unittest options]

dpkg-deb and dpkg-shlibdeps missing skip the test, or fail it under CI.
"""
import datetime
import email.utils
import json
import os
import re
import shutil
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_checks import need, run_tool  # noqa: E402
from common import Case  # noqa: E402
from runner import run_cases  # noqa: E402

SOURCE_DIR = None
CMAKE = "cmake"
CPACK = "cpack"
BUILD_TIMEOUT = 280
# Build trees and caches are no part of the sources.
NOT_SOURCES = shutil.ignore_patterns("build", "build-*", ".git", ".cache", "__pycache__", "compile_commands.json")


def changelog_time():
    """The time of the latest debian/changelog entry, as `dpkg-deb -c` shows it in UTC."""
    with open(os.path.join(SOURCE_DIR, "debian", "changelog")) as f:
        trailer = next(line for line in f if line.startswith(" -- "))
    when = email.utils.parsedate_to_datetime(trailer.split(">", 1)[1].strip())
    return when.astimezone(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M")


class Release(Case):
    def setUp(self):
        super().setUp()
        self.env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "CMAKE_BUILD_TYPE")}

    def workflow(self, place, *first):
        """The sources copied to `place` under the root, built and packaged
        by the release workflow (configured first with `first`, if any)."""
        source = self.path(place)
        shutil.copytree(SOURCE_DIR, source, ignore=NOT_SOURCES, symlinks=True)
        if first:
            run_tool(self, [CMAKE, "--preset", "release", *first], cwd=source, env=self.env, timeout=BUILD_TIMEOUT)
        run_tool(self, [CMAKE, "--workflow", "--preset", "release"], cwd=source, env=self.env, timeout=BUILD_TIMEOUT)
        build = os.path.join(source, "build-release")
        packages = [name for name in os.listdir(build) if name.endswith(".deb")]
        self.assertEqual(len(packages), 1, "one package in %s" % os.listdir(build))
        return build, os.path.join(build, packages[0])

    def listing(self, dpkg_deb, package):
        """The times of the package's files, as "YYYY-MM-DD HH:MM" in UTC."""
        lines = run_tool(self, [dpkg_deb, "-c", package], env=dict(self.env, TZ="UTC")).stdout.splitlines()
        return {" ".join(line.split()[3:5]) for line in lines}

    def test_release_without_test_library_and_the_same_bytes_from_two_builds(self):
        dpkg_deb, _ = need(self, "dpkg-deb", "dpkg-shlibdeps")
        # The first build cannot find GoogleTest or Python: the release needs neither.
        build, package = self.workflow("a/src", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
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

        _, other = self.workflow("elsewhere/autocor-source")
        with open(package, "rb") as f, open(other, "rb") as g:
            self.assertTrue(f.read() == g.read(), "%s and %s differ" % (package, other))
        self.assertEqual(self.listing(dpkg_deb, package), {changelog_time()}, "every file of the changelog's date")

        # SOURCE_DATE_EPOCH set when the package is made takes the place of
        # the changelog's date.
        out = self.path("dated")
        run_tool(self, [CPACK, "-G", "DEB", "-B", out], cwd=build, env=dict(self.env, SOURCE_DATE_EPOCH="1000000000"))
        dated = [os.path.join(out, name) for name in os.listdir(out) if name.endswith(".deb")]
        self.assertEqual(self.listing(dpkg_deb, dated[0]), {"2001-09-09 01:46"})


class ChangelogDate(Case):
    """The packaging module's reading of the latest changelog entry's date,
    against Python's reading of the same dates."""

    def test_dates_and_zones(self):
        root = self.dir
        os.mkdir(os.path.join(root, "debian"))
        shutil.copy(os.path.join(SOURCE_DIR, "LICENSE"), root)
        script = os.path.join(root, "read.cmake")
        with open(script, "w") as f:
            f.write('set(PROJECT_SOURCE_DIR "%s")\nset(PROJECT_VERSION 1.2.3)\ninclude("%s")\n'
                    'message("${AUTOCOR_DATE} ${AUTOCOR_SOURCE_DATE_EPOCH} ${AUTOCOR_MAINTAINER}")\n'
                    % (root, os.path.join(SOURCE_DIR, "cmake", "packaging.cmake")))
        env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        for date in ("Wed, 23 Dec 2026 12:00:00 +0000", "Mon, 01 Mar 2027 00:30:00 -0500",
                     "Thu, 29 Feb 2024 23:59:59 +0130", "Sat, 1 Jan 2000 00:00:00 +0000",
                     "Tue, 31 Dec 1969 23:00:00 -0100", "Wed, 01 Mar 2100 08:05:09 +1400"):
            with self.subTest(date=date):
                with open(os.path.join(root, "debian", "changelog"), "w") as f:
                    f.write("autocor (1.2.3) unstable; urgency=medium\n\n  * A change.\n\n"
                            " -- A Maintainer <a@example.org>  %s\n" % date)
                done = run_tool(self, [CMAKE, "-P", script], env=env)
                when = email.utils.parsedate_to_datetime(date)
                self.assertEqual(done.stderr.split(None, 2),
                                 [when.strftime("%Y-%m-%d"), str(int(when.timestamp())), "A Maintainer <a@example.org>\n"])


if __name__ == "__main__":
    run_cases(globals(), paths=["source_dir"], values={"cmake": "cmake", "cpack": "cpack"})
