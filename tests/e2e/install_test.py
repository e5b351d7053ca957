#!/usr/bin/env python3
"""The installed program and the .deb package: `cmake --install` into a
temporary prefix puts the program, the plot script, the compressed manual
pages and the documents in place, the installed program runs the worked
example in a real terminal (tmux), the pages render without a warning, the bash completion of both programs
completes their options, the values and file names. Given the Debian
package of the same build (--deb, the one scripts/source-package.sh makes
with debian/rules from the same installation), it holds the same files, with
Debian's documents in place of upstream's (debian/copyright, which holds
LICENSE's terms, and NEWS as the upstream changelog), recommends gnuplot,
its program runs the example too, and lintian finds no error and no warning
on it (and, for a build that is not sanitized, no missing hardening).

    install_test.py --build-dir DIR --version VERSION [--cmake PATH] [--deb PATH] [--sanitized ON|OFF]
                    [unittest options]

A tool that is missing (tmux, groff, man, bash, dpkg-deb, lintian) skips the
checks that need it, with a message; under CI (CI=true) it fails them
instead. Without --deb the package's checks are skipped.
"""
import gzip
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import EXAMPLE_OUTPUT, EXAMPLE_ROWS, NORMAL_END, Case, read_file  # noqa: E402
from long_options import completion_words  # noqa: E402
from run_checks import TOOL_TIMEOUT, need, run_tool  # noqa: E402
from runner import run_cases  # noqa: E402
from tmux_harness import PaneRun  # noqa: E402

BUILD_DIR = None
VERSION = None
CMAKE = "cmake"
DEB = None
SANITIZED = False

PROGRAMS = ["bin/autocor", "bin/autocor-plot"]
MANUALS = ["share/man/man1/autocor.1.gz", "share/man/man1/autocor-plot.1.gz"]
COMPLETIONS = ["share/bash-completion/completions/autocor", "share/bash-completion/completions/autocor-plot"]
DOCUMENTS = ["share/doc/autocor/LICENSE", "share/doc/autocor/NEWS", "share/doc/autocor/README.md",
             "share/doc/autocor/examples/autocor.dat"]
# The Debian package's documents in place of upstream's: LICENSE's terms in
# debian/copyright, NEWS as the upstream changelog; beside them the Debian
# changelog, and the lintian overrides.
DEBIAN_DOCUMENTS = {"share/doc/autocor/LICENSE": "share/doc/autocor/copyright",
                    "share/doc/autocor/NEWS": "share/doc/autocor/changelog.gz"}
DEBIAN_ONLY = ["share/doc/autocor/changelog.Debian.gz", "share/lintian/overrides/autocor"]


def files_under(root):
    """The files below `root`, as paths relative to it."""
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


class Installed(Case):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="autocor-install-")
        cls.prefix = os.path.join(cls.root, "prefix")
        done = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix], capture_output=True,
                              text=True, timeout=TOOL_TIMEOUT, stdin=subprocess.DEVNULL)
        cls.install_failure = None if done.returncode == 0 else done.stdout + done.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.assertIsNone(self.install_failure, "cmake --install failed")

    def run_example(self, program):
        """The worked example, 1, 2, 3, 4 and the count 4, with `program`."""
        need(self, "tmux")
        work = self.fresh_dir()
        with open(os.path.join(work, "autocor.dat"), "wb") as f:
            f.write(b"1,2,3,4")
        with PaneRun([program], cwd=work) as run:
            run.wait_for_row(1, "?")
            run.send_literal("4")
            run.send_keys("Enter")
            run.expect_equal(run.wait_exit(), NORMAL_END, "the example ends normally")
            run.expect_terminal_restored()
            run.expect_equal(run.rows()[:8], EXAMPLE_ROWS, "the screen of the example")
        self.assertEqual(read_file(os.path.join(work, "autograf.dat")), EXAMPLE_OUTPUT, "autograf.dat")

    def test_programs_manual_pages_and_documents_are_in_place(self):
        self.assertEqual(files_under(self.prefix), set(PROGRAMS + MANUALS + COMPLETIONS + DOCUMENTS))
        for path in PROGRAMS + MANUALS + COMPLETIONS + DOCUMENTS:
            with self.subTest(path=path):
                full = os.path.join(self.prefix, path)
                executable = os.stat(full).st_mode & stat.S_IXUSR != 0
                self.assertEqual(executable, path in PROGRAMS, "%s executable" % path)
        for program in PROGRAMS:
            run = run_tool(self, [os.path.join(self.prefix, program), "--version"])
            self.assertEqual(run.stdout.splitlines()[0], "%s %s" % (os.path.basename(program), VERSION),
                             "the version of the project")

    def test_bash_completion(self):
        bash, = need(self, "bash")
        work = self.fresh_dir()
        for name in ("a.dat", "B.DAT", "notes.txt", "c.png", "d.SVG", "e.pdf", "f.jpg", "g h.dat"):
            open(os.path.join(work, name), "w").close()
        with open(os.path.join(work, "t.csv"), "w") as f:
            f.write(",value\n0,1.5\n")
        os.mkdir(os.path.join(work, "sub"))
        # Each case: the words of the command line, the last the one being
        # completed, and the completions offered (autocor's options: those
        # of the program's own table).
        options = completion_words()
        cases = [
            (["autocor", "--"], [word for word in options if word.startswith("--")]),
            (["autocor", "-"], options),
            (["autocor", "--missing", ""], ["error", "skip", "zero"]),
            (["autocor", "-a", "-i", "t.csv", "--column", ""], ["value"]),
            (["autocor", "--count", ""], []),
            (["autocor", "-a", "-i", "a"], ["a.dat"]),
            (["autocor", "-a", "--output", "=", "n"], ["notes.txt"]),
            (["autocor-plot", "--b"], ["--bands", "--band-style"]),
            (["autocor-plot", "--t"], ["--table", "--text"]),
            (["autocor-plot", "--bands", ""], ["white", "bartlett", "none"]),
            (["autocor-plot", "--bands", "b"], ["bartlett"]),
            (["autocor-plot", "--bands", "=", "w"], ["white"]),
            (["autocor-plot", "-o", ""], ["sub", "c.png", "d.SVG", "e.pdf"]),
            (["autocor-plot", "-n", "64", ""], ["sub", "B.DAT", "a.dat", "g h.dat"]),
            (["autocor-plot", "-n", ""], []),
            (["autocor-plot", "--", "-"], []),
            (["autocor-plot", "--series", "t.csv", "--column", "v"], ["value"]),
        ]
        script = ["cd %s" % shlex.quote(work)]
        for directory in ("share/bash-completion/completions",):
            for program in ("autocor", "autocor-plot"):
                script.append("source %s" % shlex.quote(os.path.join(self.prefix, directory, program)))
        script += ["complete -p autocor", "complete -p autocor-plot"]
        for words, _ in cases:
            script.append("COMP_WORDS=(%s); COMP_CWORD=%d; _%s; echo \"${#COMPREPLY[@]}:$(IFS='|'; echo \"${COMPREPLY[*]}\")\""
                          % (" ".join(shlex.quote(w) for w in words), len(words) - 1, words[0].replace("-", "_")))
        done = run_tool(self, [bash, "--norc", "--noprofile", "-c", "\n".join(script)])
        lines = done.stdout.splitlines()
        self.assertEqual(lines[:2], ["complete -F _autocor autocor", "complete -F _autocor_plot autocor-plot"])
        for (words, expected), line in zip(cases, lines[2:]):
            with self.subTest(words=words):
                count, offered = line.split(":", 1)
                offered = offered.split("|") if int(count) else []
                self.assertEqual(sorted(offered), sorted(expected))

    def test_installed_program_runs_the_example(self):
        self.run_example(os.path.join(self.prefix, "bin/autocor"))

    def test_manual_pages_render_without_warnings(self):
        groff, man = need(self, "groff", "man")
        headings = {"autocor.1.gz": ["SYNOPSIS", "OPTIONS", "--count", "DIAGNOSTICS", "EXIT STATUS", "EXAMPLES",
                                     "$ autocor --count 4", "SEE ALSO", "autocor-plot(1), gnuplot(1)"],
                    "autocor-plot.1.gz": ["SYNOPSIS", "OPTIONS", "-y min:max", "EXIT STATUS", "EXAMPLES",
                                          "SEE ALSO", "autocor(1), gnuplot(1)"]}
        for path in MANUALS:
            with self.subTest(path=path):
                page = os.path.join(self.prefix, path)
                with gzip.open(page) as f:
                    source = f.read()
                self.assertNotIn(b"@", source, "every placeholder filled in")
                self.assertIn(('"autocor %s"' % VERSION).encode(), source.splitlines()[0], "the version")
                done = subprocess.run([groff, "-man", "-ww", "-z"], input=source, capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, b""), "groff warnings")
                env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
                done = run_tool(self, [man, "--warnings=w", "-l", page], env=env)
                self.assertEqual(done.stderr, "", "man warnings")
                for heading in ["NAME"] + headings[os.path.basename(path)]:
                    self.assertIn(heading, done.stdout, "the rendered page")

    def test_count_example_of_the_manual_page_is_what_the_program_writes(self):
        _, man = need(self, "groff", "man")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
        page = run_tool(self, [man, "-l", os.path.join(self.prefix, MANUALS[0])], env=env).stdout.splitlines()
        start = next(i for i, line in enumerate(page) if line.strip() == "$ autocor --count 4") + 1
        shown = []
        for line in page[start:]:
            if not line.strip():
                break
            shown.append(line.strip())
        work = self.fresh_dir()
        with open(os.path.join(work, "autocor.dat"), "wb") as f:
            f.write(b"1,2,3,4")
        done = subprocess.run([os.path.join(self.prefix, "bin/autocor"), "--count", "4"], cwd=work,
                              capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([line.strip() for line in done.stdout.splitlines()], shown)

    def package(self):
        """The Debian package given, for the tests that need it."""
        if not DEB:
            self.skipTest("no Debian package given (--deb; scripts/source-package.sh makes it)")
        return os.path.abspath(DEB)

    def test_deb_package_holds_the_installed_files(self):
        dpkg_deb, = need(self, "dpkg-deb")
        package = self.package()
        out = self.fresh_dir()

        listing = run_tool(self, [dpkg_deb, "-c", package]).stdout.splitlines()
        files = {}
        for line in listing:
            mode, path = line.split()[0], line.split()[-1]
            if not mode.startswith("d"):
                self.assertTrue(path.startswith("./usr/"), "%s under /usr" % path)
                files[path[len("./usr/"):]] = mode
        # What is installed, as Debian has it: its documents in place of
        # upstream's, and dh_compress's gzip on documents over 4 KiB.
        expected = set(DEBIAN_ONLY)
        for path in files_under(self.prefix):
            if path in DEBIAN_DOCUMENTS:
                path = DEBIAN_DOCUMENTS[path]
            elif path.startswith("share/doc/") and os.path.getsize(os.path.join(self.prefix, path)) > 4096:
                path += ".gz"
            expected.add(path)
        self.assertEqual(set(files), expected, "the package holds what is installed")
        for path in files:
            self.assertEqual(files[path], "-rwxr-xr-x" if path in PROGRAMS else "-rw-r--r--", path)

        depends = run_tool(self, [dpkg_deb, "-f", package, "Depends"]).stdout
        self.assertIn("libc6", depends, "the dependencies found by dpkg-shlibdeps")
        recommends = run_tool(self, [dpkg_deb, "-f", package, "Recommends"]).stdout.strip()
        self.assertEqual(recommends, "gnuplot-nox | gnuplot", "autocor-plot needs gnuplot")
        self.assertRegex(run_tool(self, [dpkg_deb, "-f", package, "Version"]).stdout.strip(),
                         r"^%s-[0-9]+$" % re.escape(VERSION), "the project's version and a Debian revision")

        unpacked = os.path.join(out, "unpacked")
        run_tool(self, [dpkg_deb, "-x", package, unpacked])
        self.run_example(os.path.join(unpacked, "usr/bin/autocor"))
        # Debian's documents say what upstream's say: the copyright file
        # LICENSE's copyright line and terms, the upstream changelog NEWS.
        doc = os.path.join(unpacked, "usr/share/doc/autocor")
        with open(os.path.join(self.prefix, "share/doc/autocor/LICENSE")) as f:
            license = f.read()
        with open(os.path.join(doc, "copyright")) as f:
            copyright = f.read()
        holder = re.search(r"^Copyright \(c\) (.*)$", license, re.M).group(1)
        self.assertIn("\nCopyright: %s\n" % holder, copyright)
        terms = license[license.index("Permission is hereby granted"):].strip()
        dep5 = "\n".join(" " + line if line else " ." for line in terms.splitlines())
        self.assertIn("\nLicense: Expat\n" + dep5 + "\n", copyright, "LICENSE's terms, as DEP-5 writes them")
        with gzip.open(os.path.join(doc, "changelog.gz")) as f, \
                open(os.path.join(self.prefix, "share/doc/autocor/NEWS"), "rb") as g:
            self.assertEqual(f.read(), g.read(), "NEWS as the upstream changelog")

    def test_lintian_finds_no_error_and_no_warning(self):
        lintian, = need(self, "lintian")
        package = self.package()
        done = subprocess.run([lintian, "--display-info", "--no-tag-display-limit", package], capture_output=True, text=True,
                              timeout=TOOL_TIMEOUT, stdin=subprocess.DEVNULL)
        self.assertIn(done.returncode, (0, 2), done.stderr)  # 2: tags of the levels that fail the package
        tags = [line for line in done.stdout.splitlines() if line[:3] in ("E: ", "W: ", "I: ")]
        bad = [tag for tag in tags if tag[:3] in ("E: ", "W: ")
               or (not SANITIZED and tag.split()[2].startswith("hardening-"))]
        self.assertEqual(bad, [], "lintian on %s:\n%s" % (os.path.basename(package), done.stdout))


if __name__ == "__main__":
    run_cases(globals(), paths=["build_dir"], values={"cmake": "cmake", "deb": "", "version": None},
              flags=["sanitized"])
