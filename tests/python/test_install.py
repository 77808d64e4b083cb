# The package as a user installs it: pip install --no-build-isolation of a
# clean copy of the repository into a new virtual environment, offline, and
# vrn imported from it outside the tree, its record the command's.
import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def checkout(folder):
    """Copies into `folder` the files of the work tree that a commit of it
    would hold (tracked ones, and new ones git does not ignore): a clean
    checkout, no build in it. Skips where the tree is no git work tree."""
    if shutil.which("git") is None:
        pytest.skip("git is not installed")
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True)
    if listed.returncode != 0:
        pytest.skip(f"{ROOT} is no git work tree")
    for name in filter(None, listed.stdout.split(b"\0")):
        source = ROOT / os.fsdecode(name)
        if source.is_file():  # a tracked file deleted in the tree is no part of it
            target = folder / os.fsdecode(name)
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)


def run(*args, **keywords):
    done = subprocess.run([str(arg) for arg in args], capture_output=True, text=True, **keywords)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def test_pip_installs_vrn_from_a_clean_checkout(tmp_path, pictures, command_records):
    source = tmp_path / "vrn"
    checkout(source)
    tracked = sorted(entry.name for entry in source.iterdir())
    # Nothing of the build tree's package: the environment's own only.
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", "--system-site-packages", venv, env=environment)
    python = venv / "bin" / "python"
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-cache-dir", source,
        env=environment, cwd=tmp_path)
    # The build keeps to build/, which git ignores.
    assert sorted(entry.name for entry in source.iterdir()) == sorted(tracked + ["build"])

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    path = pictures / "scene.tif"
    shown = run(python, "-c", f"import json, vrn; print(vrn.__file__); print(json.dumps(vrn.measure({str(path)!r}, "
                              "leaves=True)))", env=environment, cwd=elsewhere).splitlines()
    assert pathlib.Path(shown[0]).is_relative_to(venv)
    (expected,) = command_records("--leaves", path)
    assert json.loads(shown[1]) == expected
