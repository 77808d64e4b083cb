#!/usr/bin/python3
"""The Python module's speed beside the command's and the engine's.

  measure_many  16 scans of 1502 x 6000 against vrn-measure with the same
                jobs: one job, and --jobs
  measure_array one 1502 x 6000 array in memory (packed red, green, blue;
                red, green, blue and alpha; a strided view) against
                vrn-measure on a bitmap of the same pixels in the page cache
                and vrn.measure of it; a 10 x 10 array, a call's time
  label_image   the label picture of one such scan as an array against
                vrn-measure --mark label writing it, and vrn.measure

Each pair of figures comes from --runs rounds, the two taking turns; the
medians are quoted, with their ratio. Run by hand, from a build with the
module:

  PYTHONPATH=build/release/python bench/python/bench_vrn.py build/release/cli/vrn-measure
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "python"))
from bitmap import write_bitmap  # noqa: E402

import vrn  # noqa: E402

WIDTH, HEIGHT = 1502, 6000


def leaf_scene(seed):
    """Dark green ellipses with noise on pale paper, as a scan of leaves."""
    random = numpy.random.default_rng(seed)
    y, x = numpy.ogrid[0:HEIGHT, 0:WIDTH]
    leaf = numpy.zeros((HEIGHT, WIDTH), bool)
    for i in range(12):
        cx, cy = WIDTH * (i % 3 + 0.5) / 3, HEIGHT * (i // 3 + 0.5) / 4
        leaf |= ((x - cx) / 300.0) ** 2 + ((y - cy) / 600.0) ** 2 <= 1
    noise = random.integers(-6, 7, (HEIGHT, WIDTH, 1), dtype=numpy.int16)
    paper = numpy.array([240, 242, 238], numpy.int16) + noise
    green = numpy.array([40, 110, 35], numpy.int16) + noise
    return numpy.where(leaf[:, :, None], green, paper).astype(numpy.uint8)


def seconds(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def median_seconds(runs, work):
    return statistics.median(seconds(work) for _ in range(runs))


def paired(runs, first, second):
    """The median seconds of `first` and of `second`, run in turn `runs` times."""
    first_times, second_times = [], []
    for _ in range(runs):
        first_times.append(seconds(first))
        second_times.append(seconds(second))
    return statistics.median(first_times), statistics.median(second_times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", help="the vrn-measure to compare with")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--runs", type=int, default=11)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        scene = leaf_scene(7)
        paths = []
        for i in range(16):
            paths.append(str(write_bitmap(pathlib.Path(folder) / f"scan{i:02}.bmp", scene)))

        def run(*words):
            subprocess.run([args.command, "--format", "json", "--output", os.devnull, *words], check=True)

        run(*paths)  # into the page cache
        for jobs in (1, args.jobs):
            seconds_many, seconds_command = paired(args.runs, lambda: vrn.measure_many(paths, jobs=jobs),
                                                   lambda: run("--jobs", str(jobs), *paths))
            print(f"16 scans, {jobs} jobs: vrn.measure_many {seconds_many:.3f} s, "
                  f"vrn-measure {seconds_command:.3f} s ({seconds_many / seconds_command:.2f}x)")

        seconds_array, seconds_command = paired(args.runs, lambda: vrn.measure_array(scene),
                                                lambda: run("--jobs", "1", paths[0]))
        _, seconds_file = paired(args.runs, lambda: vrn.measure_array(scene), lambda: vrn.measure(paths[0]))
        rgba = numpy.dstack([scene, scene[:, :, :1]])
        seconds_rgba = median_seconds(args.runs, lambda: vrn.measure_array(rgba))
        strided = numpy.tile(scene, (1, 2, 1))[:, ::2]
        seconds_strided = median_seconds(args.runs, lambda: vrn.measure_array(strided))
        assert vrn.measure_array(scene)["leaf_pixels"] == vrn.measure(paths[0])["leaf_pixels"]
        print(f"one scan: vrn.measure_array {seconds_array * 1000:.1f} ms, vrn-measure on its bitmap "
              f"{seconds_command * 1000:.1f} ms ({seconds_array / seconds_command:.2f}x), vrn.measure of it "
              f"{seconds_file * 1000:.1f} ms ({seconds_array / seconds_file:.2f}x); "
              f"of RGBA {seconds_rgba * 1000:.1f} ms, of a strided view {seconds_strided * 1000:.1f} ms")

        tiny = numpy.ascontiguousarray(scene[2000:2010, 700:710])
        calls = 2000
        seconds_tiny = median_seconds(args.runs, lambda: [vrn.measure_array(tiny) for _ in range(calls)])
        print(f"a 10 x 10 array: vrn.measure_array {seconds_tiny / calls * 1e6:.1f} us a call")

        def command_label():
            with tempfile.TemporaryDirectory(dir=folder) as out:
                subprocess.run([args.command, "--mark", "label", "--out", out, "--output", os.devnull, paths[0]],
                               check=True)

        seconds_label, seconds_command_label = paired(args.runs, lambda: vrn.label_image(paths[0]), command_label)
        print(f"one scan's label picture: vrn-measure --mark label {seconds_command_label * 1000:.1f} ms, "
              f"vrn.label_image {seconds_label * 1000:.1f} ms ({seconds_label / seconds_command_label:.2f}x), "
              f"vrn.measure without it {seconds_file * 1000:.1f} ms")


if __name__ == "__main__":
    main()
