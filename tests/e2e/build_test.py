#!/usr/bin/env python3
"""The program built as a packager builds it: configured without a preset and
without a build type, with the tests off and GoogleTest out of reach, and
with the distribution's hardening flags in CXXFLAGS and LDFLAGS (those of
dpkg-buildflags with every hardening feature). The configure and the build
of the program must succeed with warnings as errors; the build type is then
RelWithDebInfo (-O2), and the program is hardened: read-only relocations
bound at start, fortified functions, the stack protector.

And the project added to another build: the tests, the default build type,
the warnings as errors and the .deb are the other build's to choose.

    build_test.py --source-dir DIR --work-dir DIR [--cmake PATH] [unittest options]

dpkg-buildflags and readelf missing skip the test, or fail it under CI.
"""
import json
import os
import re
import shutil
import sys
import unittest

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_checks import need, run_tool  # noqa: E402
from runner import run_cases  # noqa: E402

SOURCE_DIR = None
WORK_DIR = None
CMAKE = "cmake"
BUILD_TIMEOUT = 280


class ProgramAlone(unittest.TestCase):
    def test_hardened_program_without_tests_or_build_type(self):
        buildflags, readelf = need(self, "dpkg-buildflags", "readelf")
        flags_env = dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all")
        flags = {name: run_tool(self, [buildflags, "--get", name], env=flags_env, cwd=SOURCE_DIR).stdout.strip()
                 for name in ("CPPFLAGS", "CXXFLAGS", "LDFLAGS")}
        env = {key: value for key, value in os.environ.items() if key != "CMAKE_BUILD_TYPE"}
        env.update(CXXFLAGS=flags["CPPFLAGS"] + " " + flags["CXXFLAGS"], LDFLAGS=flags["LDFLAGS"])

        shutil.rmtree(WORK_DIR, ignore_errors=True)
        run_tool(self, [CMAKE, "-S", SOURCE_DIR, "-B", WORK_DIR, "-G", "Ninja", "-DBUILD_TESTING=OFF",
                       "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DAUTOCOR_WERROR=ON"],
                 env=env, timeout=BUILD_TIMEOUT)
        with open(os.path.join(WORK_DIR, "CMakeCache.txt")) as f:
            cache = f.read()
        self.assertEqual(re.findall(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", cache, re.M), ["RelWithDebInfo"],
                         "the default build type")
        self.assertNotIn("GTest_DIR", cache)
        run_tool(self, [CMAKE, "--build", WORK_DIR, "--target", "autocor", "-j", "4"],
                 env=env, timeout=BUILD_TIMEOUT)

        with open(os.path.join(WORK_DIR, "compile_commands.json")) as f:
            commands = [entry["command"] for entry in json.load(f)]
        for command in commands:
            self.assertIn("-O2", command.split())
            self.assertEqual(command.count("-D_FORTIFY_SOURCE"), 1, "fortified once, as CXXFLAGS ask: " + command)

        program = os.path.join(WORK_DIR, "autocor")
        dynamic = run_tool(self, [readelf, "--dynamic", "--wide", program]).stdout
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b", "bound at start")
        segments = run_tool(self, [readelf, "--program-headers", "--wide", program]).stdout
        self.assertIn("GNU_RELRO", segments)
        symbols = run_tool(self, [readelf, "--dyn-syms", "--wide", program]).stdout
        self.assertIn("__stack_chk_fail", symbols, "the stack protector")
        fortified = set(re.findall(r"\b(__\w+_chk)\b", symbols)) - {"__stack_chk"}
        self.assertTrue(fortified, "fortified functions")
        shutil.rmtree(WORK_DIR, ignore_errors=True)


class WithinAnotherBuild(unittest.TestCase):
    def test_added_with_add_subdirectory(self):
        outer = WORK_DIR + "-outer"
        shutil.rmtree(outer, ignore_errors=True)
        os.makedirs(outer)
        with open(os.path.join(outer, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(outer LANGUAGES CXX)\n"
                    "add_subdirectory(%s autocor)\n" % SOURCE_DIR.replace("\\", "/"))
        build = os.path.join(outer, "build")
        env = {key: value for key, value in os.environ.items() if key not in ("CMAKE_BUILD_TYPE", "CXXFLAGS")}
        # The outer build asks for tests and warnings as errors of its own;
        # GoogleTest out of reach shows that autocor's tests stay out.
        run_tool(self, [CMAKE, "-S", outer, "-B", build, "-G", "Ninja", "-DBUILD_TESTING=ON", "-DAUTOCOR_WERROR=ON",
                        "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"], env=env, timeout=BUILD_TIMEOUT)
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            cache = f.read()
        self.assertEqual(re.findall(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", cache, re.M), [""], "the outer build's choice")
        self.assertNotIn("GTest_DIR", cache)
        self.assertFalse(os.path.exists(os.path.join(build, "autocor", "CPackConfig.cmake")), "no package of its own")
        run_tool(self, [CMAKE, "--build", build, "--target", "autocor", "autocor-plot", "-j", "4"],
                 env=env, timeout=BUILD_TIMEOUT)
        with open(os.path.join(build, "compile_commands.json")) as f:
            for entry in json.load(f):
                self.assertNotIn("-Werror", entry["command"].split())
        for program in ("autocor", "autocor-plot"):
            done = run_tool(self, [os.path.join(build, "autocor", program), "--version"])
            self.assertTrue(done.stdout.startswith(program + " "), done.stdout)
        shutil.rmtree(outer, ignore_errors=True)


if __name__ == "__main__":
    run_cases(globals(), paths=["source_dir", "work_dir"], values={"cmake": "cmake"})
