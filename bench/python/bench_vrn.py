#!/usr/bin/python3
"""The Python module's speed beside the command's and the engine's.

  measure_many  16 scans of 1502 x 6000 against vrn-measure with the same jobs
  measure_array one 1502 x 6000 array in memory (packed red, green, blue;
                red, green, blue and alpha; a strided view) against
                vrn.measure of a bitmap of the same pixels in the page cache,
                the engine's pass on them
  label_image   the label picture of one such scan as an array against
                vrn-measure --mark label writing it, and vrn.measure

Each figure is the best of --runs. Run by hand, from a build with the module:

  PYTHONPATH=build/release/python bench/python/bench_vrn.py build/release/cli/vrn-measure
"""

import argparse
import os
import pathlib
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


def best(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", help="the vrn-measure to compare with")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        scene = leaf_scene(7)
        paths = []
        for i in range(16):
            paths.append(str(write_bitmap(pathlib.Path(folder) / f"scan{i:02}.bmp", scene)))
        command = [args.command, "--format", "json", "--jobs", str(args.jobs), "--output", os.devnull, *paths]
        subprocess.run(command, check=True)  # into the page cache
        seconds_command = best(args.runs, lambda: subprocess.run(command, check=True))
        seconds_many = best(args.runs, lambda: vrn.measure_many(paths, jobs=args.jobs))
        print(f"16 scans, {args.jobs} jobs: vrn-measure {seconds_command:.3f} s, "
              f"vrn.measure_many {seconds_many:.3f} s ({seconds_many / seconds_command:.2f}x)")

        seconds_file = best(args.runs, lambda: vrn.measure(paths[0]))
        seconds_array = best(args.runs, lambda: vrn.measure_array(scene))
        rgba = numpy.dstack([scene, scene[:, :, :1]])
        seconds_rgba = best(args.runs, lambda: vrn.measure_array(rgba))
        strided = numpy.tile(scene, (1, 2, 1))[:, ::2]
        seconds_strided = best(args.runs, lambda: vrn.measure_array(strided))
        assert vrn.measure_array(scene)["leaf_pixels"] == vrn.measure(paths[0])["leaf_pixels"]
        print(f"one scan: vrn.measure of its bitmap {seconds_file * 1000:.1f} ms, "
              f"vrn.measure_array {seconds_array * 1000:.1f} ms ({seconds_array / seconds_file:.2f}x), "
              f"of RGBA {seconds_rgba * 1000:.1f} ms ({seconds_rgba / seconds_file:.2f}x), "
              f"of a strided view {seconds_strided * 1000:.1f} ms ({seconds_strided / seconds_file:.2f}x)")

        def command_label():
            with tempfile.TemporaryDirectory(dir=folder) as out:
                subprocess.run([args.command, "--mark", "label", "--out", out, "--output", os.devnull, paths[0]],
                               check=True)

        seconds_command_label = best(args.runs, command_label)
        seconds_label = best(args.runs, lambda: vrn.label_image(paths[0]))
        print(f"one scan's label picture: vrn-measure --mark label {seconds_command_label * 1000:.1f} ms, "
              f"vrn.label_image {seconds_label * 1000:.1f} ms ({seconds_label / seconds_command_label:.2f}x), "
              f"vrn.measure without it {seconds_file * 1000:.1f} ms")


if __name__ == "__main__":
    main()
