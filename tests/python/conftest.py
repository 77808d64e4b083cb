# The fixtures of the Python package's tests: the command and the pictures
# the project's fixture writer makes, given by run-python-test.
import json
import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def command():
    """Runs vrn-measure with `args`; its standard output."""
    path = os.environ["VRN_MEASURE"]

    def run(*args):
        words = [arg if isinstance(arg, bytes) else str(arg) for arg in args]
        done = subprocess.run([path, *words], capture_output=True, text=True)
        assert done.returncode in (0, 1), done.stderr
        return done.stdout

    return run


def in_pythons_words(record):
    """A record of the command with the way out of a file without a usable
    resolution as Python words it: dpi=N where the command says --dpi N."""
    error = record["error"]
    if error is not None and error.endswith(" with --dpi N"):
        record = {**record, "error": error.removesuffix("--dpi N") + "dpi=N"}
    return record


@pytest.fixture(scope="session")
def command_records(command):
    """The records of `vrn-measure --format json ARGS...`, in Python's words."""
    return lambda *args: [in_pythons_words(json.loads(line))
                          for line in command("--format", "json", *args).splitlines()]


@pytest.fixture(scope="session")
def pictures(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pictures")
    subprocess.run([os.environ["VRN_PYTHON_FIXTURES"], str(folder)], check=True)
    return folder
