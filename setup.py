"""The build of the Python package vrn: its Python part from python/vrn, its
native module _vrn by the project's CMake (the target vrn_python, with the
engine and run libraries it links, and nothing else)."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version of CMakeLists.txt's project(), the package's too."""
    return re.search(r"project\(VRN VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    """Builds _vrn in build/temp.*/cmake with every core the process may use,
    for the Python that runs the build, and copies it into the package."""

    def build_extension(self, extension):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DVRN_BUILD_GUI=OFF", "-DVRN_BUILD_TESTS=OFF", "-DVRN_BUILD_BENCH=OFF",
                     "-DVRN_PYTHON_REQUIRED=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        cores = len(os.sched_getaffinity(0))
        subprocess.run(["cmake", "--build", str(build), "--target", "vrn_python", "--parallel", str(cores)],
                       check=True)
        target = Path(self.get_ext_fullpath(extension.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(build / "python" / "vrn" / target.name, target)


# The egg-info of the build goes beside its other files in build/, out of the tree.
(ROOT / "build").mkdir(exist_ok=True)
setup(
    version=project_version(),
    options={"egg_info": {"egg_base": "build"}},
    packages=["vrn"],
    package_dir={"vrn": "python/vrn"},
    package_data={"vrn": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("vrn._vrn", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
