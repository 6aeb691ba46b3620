"""What the application benchmarks (bench/app-*) share: a private X server with openbox, a
fixture home whose index the application built itself from a bench/make-tree tree, and the
real `ulmaro` started on it with the probe file of its test mode (docs/architecture/application-library.md)."""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


def arguments(description, runs):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default=str(REPO / "build/release"),
                        help="the build folder holding UlmaroApp/ulmaro and bench/make-tree")
    parser.add_argument("--fixture", default="/tmp/ulmaro-bench-app",
                        help="the fixture home, made on first use and kept for later runs")
    parser.add_argument("--entries", type=int, default=1_000_000,
                        help="entries of the generated tree the fixture indexes")
    parser.add_argument("--tree", choices=["realistic", "small-folders", "words", "everyday"],
                        default="realistic",
                        help="the generated tree: make-tree's realistic one, the same with "
                        "about five entries a folder (make-tree --small-folders), its plain "
                        "\"<word>_<n>.<ext>\" names (make-tree --words), or its camera folders, "
                        "documents and source trees (make-tree --everyday)")
    parser.add_argument("--root", help="an existing tree to index in place of a generated one "
                        "(left as it is; --entries and --tree then only name it)")
    parser.add_argument("--runs", type=int, default=runs, help="runs to take the median of")
    parser.add_argument("--display", help="an X display with a window manager already "
                        "running, instead of a private Xvfb and openbox")
    parser.add_argument("--watch-budget", type=int,
                        help="the inotify watch budget the application is told in place of "
                        "fs.inotify.max_user_watches (it takes three quarters), for a short one "
                        "without taking watches from the other programs")
    return parser


def median(values):
    return statistics.median(values) if values else float("nan")


def log(text):
    print(text, file=sys.stderr, flush=True)


def wait_for(condition, seconds, what):
    limit = time.monotonic() + seconds
    while time.monotonic() < limit:
        if condition():
            return
        time.sleep(0.005)
    raise SystemExit(f"gave up waiting for {what} after {seconds} s")


class XSession:
    """Xvfb and openbox as the window-manager tests start them (tests/support/x11-session)."""

    def __init__(self, state):
        self.state = Path(state)
        self.script = REPO / "tests/support/x11-session"

    def __enter__(self):
        subprocess.run([str(self.script), "start", str(self.state)], check=True,
                       stdout=subprocess.DEVNULL)
        self.display = (self.state / "display").read_text().strip()
        return self

    def __exit__(self, *_):
        subprocess.run([str(self.script), "stop", str(self.state)], stdout=subprocess.DEVNULL)


class ExistingDisplay:
    """An X display with a window manager already running, in place of an XSession."""

    def __init__(self, display):
        self.display = display

    def __enter__(self):
        return self

    def __exit__(self, *_):
        pass


def session(options, fixture):
    """`--display` when given, else a private Xvfb and openbox beside the fixture."""
    if getattr(options, "display", None):
        return ExistingDisplay(options.display)
    return XSession(fixture.dir.parent / (fixture.dir.name + "-x11"))


class Fixture:
    """A home of its own: the first run done, a generated tree indexed in place of "/"."""

    def __init__(self, options):
        self.dir = Path(options.fixture)
        self.build = Path(options.build)
        self.entries = options.entries
        self.tree = getattr(options, "tree", "realistic")
        self.watch_budget = getattr(options, "watch_budget", None)
        self.app = self.build / "UlmaroApp/ulmaro"
        self.given_root = getattr(options, "root", None)
        self.root = Path(self.given_root) if self.given_root else self.dir / "root"
        self.data = self.dir / "data/Ulmaro"
        self.probe = self.dir / "probe"
        if not self.app.exists():
            raise SystemExit(f"{self.app} is not built")

    def environment(self, display, times):
        env = dict(os.environ)
        env.update({
            "DISPLAY": display,
            "HOME": str(self.dir / "home"),
            "XDG_CONFIG_HOME": str(self.dir / "config"),
            "XDG_DATA_HOME": str(self.dir / "data"),
            "XDG_RUNTIME_DIR": str(self.dir / "runtime"),
            "XDG_CACHE_HOME": str(self.dir / "cache"),
            "XDG_STATE_HOME": str(self.dir / "state"),
            "ULMARO_TEST_SCAN_ROOT": str(self.root),
            "ULMARO_TEST_PROBE": str(self.probe),
            "ULMARO_TEST_OPEN_LOG": str(self.dir / "opened"),
        })
        env.pop("ULMARO_TEST_WATCH_BUDGET", None)
        if self.watch_budget is not None:
            env["ULMARO_TEST_WATCH_BUDGET"] = str(self.watch_budget)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("ULMARO_TEST_PROBE_TIMES", None)
        if times:
            env["ULMARO_TEST_PROBE_TIMES"] = "1"
        return env

    def prepare(self, display):
        """Makes the tree and the index once; later runs only check that the index is fresh
        (younger than a day, else the application would rescan at start)."""
        made = self.dir / "made.json"
        kind = {"entries": self.entries, "tree": self.tree, "root": str(self.root)}
        if made.exists() and {"tree": "realistic", "root": str(self.dir / "root"),
                              **json.loads(made.read_text())} == kind:
            age = time.time() - (self.data / "index.bin").stat().st_mtime
            if age < 20 * 3600:
                return
            log("fixture: the index is older than 20 hours; indexing again")
        # A tree of the same kind stays: writing millions of entries takes minutes.
        tree_made = self.dir / "tree.json"
        keep_tree = tree_made.exists() and {"root": str(self.dir / "root"),
                                            **json.loads(tree_made.read_text())} == kind
        if self.dir.exists():
            for child in self.dir.iterdir():
                if keep_tree and child in (self.root, tree_made):
                    continue
                if child.is_dir() and not child.is_symlink():
                    shutil.rmtree(child)
                else:
                    child.unlink()
        for folder in ("home", "config/Ulmaro", "data", "runtime", "cache", "state"):
            (self.dir / folder).mkdir(parents=True, exist_ok=True)
        os.chmod(self.dir / "runtime", 0o700)
        (self.dir / "config/Ulmaro/settings.json").write_text(json.dumps(
            {"app.ulmaro.onboardingCompleted": True, "app.ulmaro.firstRunCompleted": True}))
        if not keep_tree:
            if not self.given_root:
                log(f"fixture: writing a tree of {self.entries} entries")
                shape = {"words": ["--words"], "small-folders": ["--small-folders"],
                         "everyday": ["--everyday"]}.get(self.tree, [])
                subprocess.run([str(self.build / "bench/make-tree"), *shape, str(self.root),
                                str(self.entries)], check=True, stdout=subprocess.DEVNULL)
                tree_made.write_text(json.dumps(kind))
            # A real home's folders were last changed long before its first scan, and a
            # restart reads again the folders changed within seconds of the index's scan.
            time.sleep(6)
        log("fixture: the application indexes it (names, then sizes and dates)")
        app = self.start(display, [], times=False)
        # The scan writes index.bin; the first engine then builds and saves trigrams.bin.
        wait_for(lambda: (self.data / "trigrams.bin").exists(), 900, "the first index")
        wait_for(lambda: "searchable" in self.probe_text(), 60, "a searchable panel")
        app.quit()
        made.write_text(json.dumps(kind))

    def probe_text(self):
        try:
            return self.probe.read_text()
        except FileNotFoundError:
            return ""

    def probe_lines(self):
        """(microseconds of CLOCK_MONOTONIC, text) for each timed line."""
        lines = []
        for line in self.probe_text().splitlines():
            stamp, _, text = line.partition(" ")
            if stamp.isdigit():
                lines.append((int(stamp), text))
        return lines

    @staticmethod
    def painted_after(lines, moment):
        """When the first paint of the panel that began at `moment` or later reached the
        window ("painted <began>" lines)."""
        for stamp, text in lines:
            word, _, began = text.partition(" ")
            if word == "painted" and began.isdigit() and int(began) >= moment:
                return stamp
        return None

    def start(self, display, args, times):
        self.probe.unlink(missing_ok=True)
        return App(self, display, args, times)


class App:
    def __init__(self, fixture, display, args, times):
        self.started = time.monotonic_ns() // 1000
        self.process = subprocess.Popen([str(fixture.app), *args],
                                        env=fixture.environment(display, times),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(fixture.dir / "app.log", "ab"))
        self.pid = self.process.pid

    def quit(self):
        """SIGTERM, the application's one road out; it saves and exits 0."""
        self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise SystemExit("the application did not end within 30 s of SIGTERM")
        if code != 0:
            raise SystemExit(f"the application exited {code}")


def shown_since(fixture, moment, text):
    """Whether the probe file has `text` at `moment` (microseconds) or later."""
    return any(t >= moment and line == text for t, line in fixture.probe_lines())


def summon_by_launch(fixture, display):
    """Summons the running first copy as a user does: a second launch, which hands it over
    and ends; returns once the panel is shown."""
    env = fixture.environment(display, times=True)
    env["ULMARO_TEST_PROBE"] = str(fixture.dir / "probe-second")
    started = time.monotonic_ns() // 1000
    subprocess.run([str(fixture.app)], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True, timeout=30,
                   stderr=open(fixture.dir / "app-second.log", "ab"))
    wait_for(lambda: shown_since(fixture, started, "panel shown"), 10, "the panel")


def drop_page_cache():
    """True when the page cache could be dropped (root only)."""
    try:
        os.sync()
        Path("/proc/sys/vm/drop_caches").write_text("3\n")
        return True
    except OSError:
        return False


def threads(pid):
    """tid -> (name, voluntary, nonvoluntary, cpu ticks)."""
    out = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            status = dict(line.split(":\t", 1) for line in
                          (task / "status").read_text().splitlines() if ":\t" in line)
            stat = (task / "stat").read_text()
        except FileNotFoundError:  # ended meanwhile
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        out[int(task.name)] = (status["Name"].strip(),
                               int(status["voluntary_ctxt_switches"]),
                               int(status["nonvoluntary_ctxt_switches"]),
                               int(fields[11]) + int(fields[12]))
    return out


def process_ticks(pid):
    fields = Path(f"/proc/{pid}/stat").read_text()
    fields = fields[fields.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def settle(pid, quiet_seconds=5, stable_threads=12, limit=300, busy_share=0.0):
    """Waits until the process has used no CPU time for `quiet_seconds` (no more than
    `busy_share` of one processor over them) and started or ended no thread for
    `stable_threads` (a queue's idle thread ends 10 s after its last task)."""
    start = time.monotonic()
    last, quiet_since = process_ticks(pid), start
    tasks, stable_since = set(threads(pid)), start
    allowed = busy_share * quiet_seconds * os.sysconf("SC_CLK_TCK")
    while time.monotonic() - start < limit:
        time.sleep(0.5)
        now, current = process_ticks(pid), set(threads(pid))
        if now - last > allowed:
            last, quiet_since = now, time.monotonic()
        if current != tasks:
            tasks, stable_since = current, time.monotonic()
        if (time.monotonic() - quiet_since >= quiet_seconds and
                time.monotonic() - stable_since >= stable_threads):
            return time.monotonic() - start
    raise SystemExit(f"still busy after {limit} s")
