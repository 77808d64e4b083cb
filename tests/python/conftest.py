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
        done = subprocess.run([path, *map(str, args)], capture_output=True, text=True)
        assert done.returncode in (0, 1), done.stderr
        return done.stdout

    return run


@pytest.fixture(scope="session")
def command_records(command):
    """The records of `vrn-measure --format json ARGS...`."""
    return lambda *args: [json.loads(line) for line in command("--format", "json", *args).splitlines()]


@pytest.fixture(scope="session")
def pictures(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pictures")
    subprocess.run([os.environ["VRN_PYTHON_FIXTURES"], str(folder)], check=True)
    return folder
