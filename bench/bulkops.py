"""The everyday bulk operations of bench/app-bulk-change, run by the real tools at their own
pace: their sources are made once under the fixture's folder, outside the watched home, and
kept for later runs."""

import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

import appbench

GIT = ["git", "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid",
       "-c", "init.defaultBranch=main", "-c", "gc.auto=0", "-c", "advice.detachedHead=false"]


def git(*args, cwd=None):
    subprocess.run([*GIT, *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def fill_tree(top, files, per_folder=100, tag="zqs", text=b"x\n"):
    """`files` small files, `per_folder` a folder, two levels deep: f<a>/g<b>/<tag><n>.c
    (tags no name of the fixture holds, so that a search for one finds it alone)."""
    for n in range(files):
        folder = top / f"f{n // (per_folder * 30)}" / f"g{n // per_folder}"
        if n % per_folder == 0:
            folder.mkdir(parents=True, exist_ok=True)
        (folder / f"{tag}{n}.c").write_bytes(text)


class Sources:
    """The archive, the tree copied by rsync and the repository cloned and checked out."""

    def __init__(self, fixture, tar_files, copy_files, repo_files, apart):
        self.dir = fixture.dir / "sources"
        self.tar = self.dir / f"tree-{tar_files}.tar"
        self.copy = self.dir / f"copy-{copy_files}"
        self.repo = self.dir / f"repo-{repo_files}-{apart}"
        self.tar_files, self.copy_files = tar_files, copy_files
        self.repo_files, self.apart = repo_files, apart

    def tar_last(self):
        """The stem of the last file the archive holds: tar writes folders in the order the
        disk listed them."""
        listing = self.dir / (self.tar.name + ".last")
        if not listing.exists():
            names = subprocess.run(["tar", "tf", str(self.tar)], check=True,
                                   capture_output=True, text=True).stdout.split()
            listing.write_text(Path([n for n in names if not n.endswith("/")][-1]).stem)
        return listing.read_text()

    def make(self):
        self.dir.mkdir(parents=True, exist_ok=True)
        if not self.tar.exists():
            appbench.log(f"sources: an archive of {self.tar_files} files")
            scratch = self.dir / "tar-scratch"
            shutil.rmtree(scratch, ignore_errors=True)
            fill_tree(scratch / "unpacked", self.tar_files, tag="zqt")
            subprocess.run(["tar", "cf", str(self.tar) + ".part", "-C", str(scratch), "unpacked"],
                           check=True)
            os.replace(str(self.tar) + ".part", self.tar)
            shutil.rmtree(scratch)
        if not self.copy.exists():
            appbench.log(f"sources: a tree of {self.copy_files} files to copy")
            part = self.dir / "copy-part"
            shutil.rmtree(part, ignore_errors=True)
            fill_tree(part, self.copy_files, tag="zqr")
            part.rename(self.copy)
        if not self.repo.exists():
            appbench.log(f"sources: a repository of {self.repo_files} files, branches "
                         f"{self.apart} files apart")
            part = self.dir / "repo-part"
            shutil.rmtree(part, ignore_errors=True)
            part.mkdir()
            git("init", "-q", cwd=part)
            fill_tree(part / "src", self.repo_files, tag="zqm")
            git("add", "-A", cwd=part)
            git("commit", "-q", "-m", "main", cwd=part)
            git("checkout", "-q", "-b", "other", cwd=part)
            # Half the difference edited, half renamed: a checkout rewrites the one and
            # removes and makes the other.
            half = self.apart // 2
            for n in range(half):
                (part / "src" / f"f{n // 3000}" / f"g{n // 100}" / f"zqm{n}.c").write_bytes(b"y\n")
            for n in range(half, 2 * half):
                old = part / "src" / f"f{n // 3000}" / f"g{n // 100}" / f"zqm{n}.c"
                old.rename(old.with_name(f"zqo{n}.c"))
            git("add", "-A", cwd=part)
            git("commit", "-q", "-m", "other", cwd=part)
            git("checkout", "-q", "main", cwd=part)
            part.rename(self.repo)

    def checkout_names(self):
        """The stems of a file only on main and of its rename only on the other branch."""
        n = self.apart // 2
        return f"zqm{n}", f"zqo{n}"


    def repo_ends(self):
        """The stems of the first and last files a checkout of main writes (git's order)."""
        names = subprocess.run([*GIT, "ls-files"], cwd=self.repo, check=True,
                               capture_output=True, text=True).stdout.split()
        return Path(names[0]).stem, Path(names[-1]).stem

    def copy_ends(self):
        """The stems of the first and last files rsync sends (by path)."""
        names = sorted(str(p.relative_to(self.copy)) for p in self.copy.rglob("*.c"))
        return Path(names[0]).stem, Path(names[-1]).stem


def tar_x(sources, target):
    target.mkdir(parents=True)
    subprocess.run(["tar", "xf", str(sources.tar), "-C", str(target)], check=True)


def git_clone(sources, target):
    # --no-local: objects are packed and sent as to a remote, not hard-linked.
    subprocess.run([*GIT, "clone", "-q", "--no-local", str(sources.repo), str(target)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def rsync_a(sources, target, share=1.0):
    """`share` below 1: rsync runs only that share of each tenth of a second (its processes
    stopped for the rest), as a copy from a slow disk or over a network comes."""
    command = ["rsync", "-a", str(sources.copy) + "/", str(target) + "/"]
    if share >= 1.0:
        subprocess.run(command, check=True)
        return
    tool = subprocess.Popen(command, start_new_session=True)
    while tool.poll() is None:
        time.sleep(0.1 * share)
        os.killpg(tool.pid, signal.SIGSTOP)
        time.sleep(0.1 * (1 - share))
        os.killpg(tool.pid, signal.SIGCONT)
    if tool.returncode != 0:
        raise subprocess.CalledProcessError(tool.returncode, command)


def git_checkout(repo, branch):
    git("checkout", "-q", branch, cwd=repo)
