# The Python package vrn against the batch command: the same records for the
# same files and options, arrays measured as bitmaps of the same pixels, many
# files in order and in parallel, and the errors of files and arguments.
import _thread
import ast
import inspect
import json
import math
import os
import pathlib
import re
import threading

import numpy
import pytest

import vrn
from bitmap import write_bitmap

PICTURES = ["scene.bmp", "scene32.bmp", "scene.tif", "scene.png", "grey.png", "scene.jpg"]

# Keywords of measure() and the command's options for them.
OPTIONS = [
    ({}, []),
    ({"leaves": True}, ["--leaves"]),
    ({"dpi": "file", "leaves": True}, ["--dpi", "file", "--leaves"]),
    ({"channel": "green", "method": "minimumerr", "region": (2, 3, 50, 35)},
     ["--channel", "green", "--method", "minimumerr", "--region", "2,3,50,35"]),
    ({"min_area": 0.5, "max_area": 40, "exclude_edge": True},
     ["--min-area", "0.5", "--max-area", "40", "--exclude-edge"]),
    ({"total": True, "region": (-5, -5, 10, 10)}, ["--total", "--region=-5,-5,10,10"]),
    # No leaf kept: a leaves' area of 0, which the command writes as a whole number.
    ({"min_area": 1e6}, ["--min-area", "1000000"]),
    ({"region": numpy.array([4, 4, 40, 30]), "dpi": numpy.int16(300), "max_area": numpy.float32(0.75)},
     ["--region", "4,4,40,30", "--dpi", "300", "--max-area", "0.75"]),
    ({"leaves": True, "lesions": True, "lesion_below": 0.25}, ["--leaves", "--lesions", "--lesion-below", "0.25"]),
    ({"leaves": True, "split_touching": True, "split_tolerance": 2.5},
     ["--leaves", "--split-touching", "--split-tolerance", "2.5"]),
    ({"min_area": "0.005cm2", "max_area": "400px", "dpi": 99.907, "leaves": True},
     ["--min-area", "0.005cm2", "--max-area", "400px", "--dpi", "99.907", "--leaves"]),
    ({"trim": 3, "leaves": True, "region": (1, 1, 60, 44)}, ["--trim", "3", "--leaves", "--region", "1,1,60,44"]),
]


def items(record):
    """A record's keys and values in order, for comparing order too."""
    return json.dumps(record)


@pytest.mark.parametrize("name", PICTURES)
@pytest.mark.parametrize("keywords,args", OPTIONS)
def test_measure_equals_the_commands_record(pictures, command_records, name, keywords, args):
    path = str(pictures / name)
    (expected,) = command_records(*args, path)
    if expected["ok"]:
        got = vrn.measure(path, **keywords)
    else:  # scene.png states no resolution
        with pytest.raises(vrn.MeasureError) as raised:
            vrn.measure(path, **keywords)
        got = raised.value.record
    assert items(got) == items(expected)


def leaf_scene(height=48, width=64):
    """Green ellipses with noise on pale paper, red, green, blue."""
    random = numpy.random.default_rng(7)
    y, x = numpy.mgrid[0:height, 0:width]
    leaf = numpy.zeros((height, width), bool)
    for cx, cy, r in [(10, 12, 7), (40, 30, 11), (0, 40, 5), (58, 8, 6)]:
        leaf |= (x - cx) ** 2 + ((y - cy) * 1.3) ** 2 <= r * r
    paper = numpy.array([240, 242, 238]) + random.integers(-6, 7, (height, width, 1))
    green = numpy.array([40, 110, 35]) + random.integers(-6, 7, (height, width, 1))
    return numpy.where(leaf[:, :, None], green, paper).astype(numpy.uint8)


def rgba(rgb):
    alpha = numpy.arange(rgb.shape[0] * rgb.shape[1], dtype=numpy.uint8).reshape(rgb.shape[:2])
    return numpy.dstack([rgb, alpha])


# Arrays and the pixels a bitmap must hold to be measured the same.
ARRAYS = {
    "rgb": lambda s: (s, s),
    "rgba": lambda s: (rgba(s), s),
    "grey": lambda s: (s[:, :, 1], s[:, :, 1]),
    "strided view": lambda s: (numpy.tile(s, (2, 2, 1))[::2, ::-1], numpy.tile(s, (2, 2, 1))[::2, ::-1]),
    "column-major": lambda s: (numpy.asfortranarray(s), s),
    "rgba view of rgb samples": lambda s: (rgba(s)[:, :, :3], s),
}


@pytest.mark.parametrize("kind", ARRAYS)
@pytest.mark.parametrize("keywords", [{}, {"leaves": True, "dpi": 300}, {"total": True, "channel": "red"}])
def test_measure_array_equals_a_bitmap_of_its_pixels(tmp_path, kind, keywords):
    array, pixels = ARRAYS[kind](leaf_scene())
    bitmap = write_bitmap(tmp_path / "same.bmp", numpy.ascontiguousarray(pixels), dpi=keywords.get("dpi", 100))
    expected = vrn.measure(bitmap, **keywords)
    expected["path"] = None
    assert items(vrn.measure_array(array, **keywords)) == items(expected)


@pytest.mark.parametrize("pixels,what", [
    (numpy.zeros((4, 5, 3), numpy.float64), "float64"),
    (numpy.zeros((4, 5, 3), numpy.uint16), "uint16"),
    (numpy.zeros((4, 5, 2), numpy.uint8), "(4, 5, 2)"),
    (numpy.zeros((4,), numpy.uint8), "(4,)"),
    ([[1, 2], [3, 4]], "list"),
])
def test_measure_array_refuses_other_arrays(pixels, what):
    with pytest.raises(TypeError, match=r"pixels must .*" + re.escape(what)):
        vrn.measure_array(pixels)


def test_measure_array_needs_a_resolution_and_pixels():
    with pytest.raises(ValueError, match="dpi"):
        vrn.measure_array(leaf_scene(), dpi="file")
    with pytest.raises(vrn.MeasureError):
        vrn.measure_array(numpy.zeros((0, 5, 3), numpy.uint8))


def test_measure_many_gives_the_records_in_order(pictures, command_records):
    paths = [str(pictures / name) for name in PICTURES + ["broken.bmp"] + PICTURES[::-1]]
    expected = command_records("--leaves", *paths)
    for jobs in (1, 3, None):
        got = vrn.measure_many(paths, jobs=jobs, leaves=True)
        assert [items(r) for r in got] == [items(r) for r in expected]
    assert got[len(PICTURES)]["ok"] is False
    assert got[len(PICTURES)]["error"]


def test_measure_many_takes_a_folder_as_the_command_does(pictures, command_records, tmp_path):
    expected = command_records(pictures)
    assert [items(r) for r in vrn.measure_many([pictures])] == [items(r) for r in expected]
    assert [r["path"].rsplit("/", 1)[1] for r in expected] == sorted(PICTURES + ["broken.bmp"])
    (tmp_path / "empty").mkdir()
    (tmp_path / "notes").mkdir()
    (tmp_path / "notes" / "notes.txt").write_text("no scans")
    reasons = "\n".join(f"{re.escape(str(tmp_path / name))}: no picture files [^\n]*" for name in ["empty", "notes"])
    with pytest.raises(ValueError, match=f"^{reasons}$"):
        vrn.measure_many([tmp_path / "empty", pictures, tmp_path / "notes"])


def test_a_file_that_cannot_be_measured_raises_the_commands_reason(pictures, command_records):
    for name in ["broken.bmp", "missing.bmp"]:
        path = str(pictures / name)
        (expected,) = command_records(path)
        with pytest.raises(vrn.MeasureError) as raised:
            vrn.measure(path)
        assert isinstance(raised.value, ValueError)
        assert str(raised.value) == expected["error"]
        assert items(raised.value.record) == items(expected)
    # scene.png states no resolution: the command's reason for --dpi file,
    # with the way out in Python's words.
    (expected,) = command_records("--dpi", "file", pictures / "scene.png")
    with pytest.raises(vrn.MeasureError) as raised:
        vrn.measure(pictures / "scene.png", dpi="file")
    assert str(raised.value) == expected["error"]
    assert str(raised.value).endswith("; give the scan's resolution with dpi=N")


@pytest.mark.parametrize("measure", [vrn.measure, lambda p: vrn.measure_many([p])], ids=["measure", "measure_many"])
@pytest.mark.parametrize("kind", [str, os.fsencode], ids=["str", "bytes"])
def test_a_nul_in_a_path_is_refused_as_open_refuses_it(pictures, measure, kind):
    with pytest.raises(ValueError, match="^embedded null byte$"):
        measure(kind(str(pictures / "scene.bmp") + "\0-other.bmp"))


def test_a_path_that_is_not_utf8_gives_the_commands_record(tmp_path, pictures, command_records):
    folder = os.fsencode(tmp_path)
    scene = (pictures / "scene.bmp").read_bytes()
    for name, content in [(b"A\xff-1.bmp", scene), (b"B\xfe-1.bmp", b"BM broken")]:
        pathlib.Path(os.fsdecode(folder + b"/" + name)).write_bytes(content)
    expected = command_records("--sample-sep", "-", "--leaves", folder)
    assert [r["ok"] for r in expected] == [True, False]
    assert all("path_bytes" in r and "sample_bytes" in r for r in expected)
    got = vrn.measure_many([folder], sample_sep="-", leaves=True)
    assert [items(r) for r in got] == [items(r) for r in expected]
    assert items(vrn.measure(folder + b"/A\xff-1.bmp", sample_sep="-", leaves=True)) == items(expected[0])


@pytest.mark.parametrize("keywords,error,words", [
    ({"channel": 2}, TypeError, "channel"),
    ({"channel": "purple"}, ValueError, "channel 'purple'"),
    ({"method": "otsu"}, ValueError, "method 'otsu'"),
    ({"region": (1, 2, 3)}, TypeError, "region"),
    ({"region": "1,2,3,4"}, TypeError, "region"),
    ({"region": (0, 0, 2**31, 5)}, ValueError, "region"),
    ({"dpi": "300"}, TypeError, "dpi must be a number or 'file'"),
    ({"dpi": 0.5}, ValueError, "dpi '0.5': expected a number from 1 to 32767"),
    ({"dpi": 0}, ValueError, "dpi '0'"),
    ({"dpi": 40000}, ValueError, "dpi '40000'"),
    ({"dpi": 2**64}, ValueError, "dpi"),
    ({"leaves": "yes"}, TypeError, "leaves"),
    ({"min_area": b"1"}, TypeError, "min_area"),
    ({"min_area": "0.7cm"}, ValueError, "min_area '0.7cm': unknown unit 'cm'"),
    ({"max_area": "-1mm2"}, ValueError, "max_area '-1mm2': a negative area"),
    ({"min_area": -1}, ValueError, "min_area"),
    ({"min_area": 5, "max_area": 1}, ValueError, "min_area is larger than max_area"),
    ({"leaves": True, "total": True}, ValueError, "leaves, min_area, max_area and exclude_edge cannot be used with total"),
    ({"reference_at": (1, 2, 3), "reference_area": 1}, TypeError, r"reference_at must be 2 whole numbers \(x, y\)"),
    ({"reference_at": (1.0, 2), "reference_area": 1}, TypeError, "reference_at"),
    ({"reference_at": (1, 2), "reference_area": [1]}, TypeError, "reference_area"),
    ({"reference_at": (1, 2), "reference_area": "400px"}, ValueError, "reference_area '400px': an area in pixels"),
    ({"reference_at": (1, 2), "reference_area": 0}, ValueError, "reference_area '0': expected an area above 0"),
    ({"reference_at": (1, 2)}, ValueError, r"reference_at=\(X, Y\) and reference_area=MM2 go together"),
    ({"reference_area": 2.5}, ValueError, r"reference_at=\(X, Y\) and reference_area=MM2 go together"),
    ({"reference_at": (1, 2), "reference_area": 1, "dpi": 300}, ValueError, "dpi cannot be used with reference_at"),
    ({"reference_at": (1, 2), "reference_area": 1, "total": True}, ValueError, "reference_at cannot be used with total"),
    ({"split_touching": 1}, TypeError, "split_touching"),
    ({"split_touching": True, "split_tolerance": "2"}, TypeError, "split_tolerance must be a number"),
    ({"split_touching": True, "split_tolerance": -1}, ValueError, "bad split_tolerance '-1'"),
    ({"split_touching": True, "total": True}, ValueError, "split_touching cannot be used with total"),
    ({"trim": 1.5}, TypeError, "trim must be a whole number of pixels"),
    ({"trim": -1}, ValueError, "trim '-1': expected a whole number of pixels of at least 0"),
    ({"reference_color": "green", "reference_area": 1}, ValueError, "reference_color 'green': expected 'red' or 'blue'"),
    ({"reference_color": 1, "reference_area": 1}, TypeError, "reference_color must be a str"),
    ({"reference_largest": True}, ValueError, "reference_largest=True needs reference_area=MM2"),
    ({"reference_margin": 20, "reference_largest": True, "reference_area": 1}, ValueError,
     r"reference_margin needs reference_color='red'\|'blue'"),
    ({"sample_sep": 3}, TypeError, "sample_sep must be a str"),
    ({"sample_sep": ""}, ValueError, "sample_sep needs the characters"),
])
def test_bad_arguments_name_the_keyword(pictures, keywords, error, words):
    for measure in (vrn.measure, lambda p, **k: vrn.measure_many([p], **k)):
        with pytest.raises(error, match=words):
            measure(str(pictures / "scene.bmp"), **keywords)


def test_the_stubs_give_the_functions_parameters():
    stubs = ast.parse((pathlib.Path(vrn.__file__).parent / "__init__.pyi").read_text())
    for stub in (node for node in stubs.body if isinstance(node, ast.FunctionDef)):
        arguments = stub.args
        defaults = [None] * (len(arguments.args) - len(arguments.defaults)) + arguments.defaults
        expected = [(a.arg, d) for a, d in zip(arguments.args, defaults)]
        expected += [(a.arg, d) for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults)]
        expected = [(name, inspect.Parameter.empty if d is None else ast.literal_eval(d)) for name, d in expected]
        parameters = inspect.signature(getattr(vrn, stub.name)).parameters.values()
        assert [(p.name, p.default) for p in parameters] == expected, stub.name


def test_the_signatures_give_each_parameters_type():
    functions = [getattr(vrn, name) for name in vrn.__all__ if inspect.isfunction(getattr(vrn, name))]
    assert len(functions) == 7
    for function in functions:
        signature = inspect.signature(function)
        assert signature.return_annotation is not inspect.Signature.empty, function.__name__
        for parameter in signature.parameters.values():
            assert parameter.annotation is not inspect.Parameter.empty, (function.__name__, parameter.name)


def test_an_array_has_no_sample():
    with pytest.raises(TypeError, match="unexpected keyword argument 'sample_sep'"):
        vrn.measure_array(leaf_scene(), sample_sep="-")


def test_bad_calls_of_measure_many():
    with pytest.raises(TypeError, match="unexpected keyword argument 'colour'"):
        vrn.measure_many([], colour="red")
    with pytest.raises(ValueError, match="jobs '0'"):
        vrn.measure_many([], jobs=0)
    with pytest.raises(TypeError, match="single path"):
        vrn.measure_many("scene.bmp")
    assert vrn.measure_many([]) == []


def big_picture(tmp_path):
    return write_bitmap(tmp_path / "big.bmp", numpy.tile(leaf_scene(), (12, 12, 1)))


def test_measure_many_lets_other_threads_run(tmp_path):
    paths = [str(big_picture(tmp_path))] * 40
    count = 0
    done = threading.Event()

    def counting():
        nonlocal count
        while not done.is_set():
            count += 1

    thread = threading.Thread(target=counting)
    thread.start()
    try:
        before = count
        vrn.measure_many(paths, jobs=2)
        during = count - before
    finally:
        done.set()
        thread.join()
    # Holding the GIL, the call would leave the other thread no turn at all.
    assert during > 1000


def test_an_interrupt_stops_measure_many(tmp_path):
    paths = [str(big_picture(tmp_path))] * 100000
    timer = threading.Timer(0.2, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        vrn.measure_many(paths, jobs=2)
    timer.join()


def reference_scene(height=40, width=60):
    """Leaves and a square of 10 x 10 pixels (its top left at (45, 5)) on
    pale paper: the square is the reference, 100 pixels of 300 dpi."""
    pixels = numpy.full((height, width, 3), [240, 242, 238])
    pixels[5:15, 45:55] = [30, 100, 30]
    pixels[4:20, 4:12] = [40, 110, 35]
    pixels[25:36, 10:40] = [35, 105, 40]
    pixels[28:31, 20:25] = [240, 242, 238]  # a hole in the second leaf
    noise = numpy.random.default_rng(3).integers(-5, 6, (height, width, 1))
    return (pixels + noise).astype(numpy.uint8)


# The reference square's area at 300 dpi, in full.
REFERENCE_MM2 = 100 * (25.4 / 300) ** 2
REFERENCE = {"reference_at": (47, 9), "reference_area": REFERENCE_MM2}
REFERENCE_ARGS = ["--reference-at", "47,9", "--reference-area", repr(REFERENCE_MM2)]


@pytest.mark.parametrize("keywords,args", [
    ({}, []),
    ({"leaves": True}, ["--leaves"]),
    ({"min_area": 0.1, "region": (2, 2, 57, 37)}, ["--min-area", "0.1", "--region", "2,2,57,37"]),
])
def test_a_reference_gives_the_scale_as_the_command_does(tmp_path, command_records, keywords, args):
    # The bitmap states 100 dpi, which the reference overrides.
    path = write_bitmap(tmp_path / "reference.bmp", reference_scene(), dpi=100)
    (expected,) = command_records(*REFERENCE_ARGS, *args, path)
    got = vrn.measure(path, **REFERENCE, **keywords)
    assert items(got) == items(expected)
    assert got["reference_px"] == 100
    assert got["dpi"] == pytest.approx(300, abs=1e-9)
    assert [items(r) for r in vrn.measure_many([path, path], **REFERENCE, **keywords)] == [items(expected)] * 2
    assert got["reference_warning"] == ("the reference's scale, 300.0 dpi, differs from the 100.0 dpi the file states"
                                        " by more than 10%")
    # An array is measured at the reference's scale as its bitmap is; it
    # states no resolution to doubt the scale by.
    expected["path"] = None
    expected["reference_warning"] = None
    assert items(vrn.measure_array(reference_scene(), **REFERENCE, **keywords)) == items(expected)


def red_reference_scene():
    """reference_scene() with its square red."""
    pixels = reference_scene()
    pixels[5:15, 45:55] = [205, 30, 35]
    return pixels


@pytest.mark.parametrize("keywords,args", [
    ({"reference_color": "red", "reference_area": REFERENCE_MM2},
     ["--reference-color", "red", "--reference-area", repr(REFERENCE_MM2)]),
    ({"reference_color": "red", "reference_margin": 60, "reference_area": REFERENCE_MM2, "leaves": True, "trim": 1},
     ["--reference-color", "red", "--reference-margin", "60", "--reference-area", repr(REFERENCE_MM2), "--leaves",
      "--trim", "1"]),
])
def test_a_found_reference_gives_the_scale_as_the_command_does(tmp_path, command_records, keywords, args):
    path = write_bitmap(tmp_path / "red.bmp", red_reference_scene(), dpi=300)
    (expected,) = command_records(*args, path)
    got = vrn.measure(path, **keywords)
    assert items(got) == items(expected)
    assert got["reference_px"] == 100 and got["reference"] == "red" and got["reference_warning"] is None
    assert got["dpi"] == 25.4 * math.sqrt(100 / REFERENCE_MM2)
    expected["path"] = None
    assert items(vrn.measure_array(red_reference_scene(), **keywords)) == items(expected)


def test_a_reference_point_off_any_object_is_the_files_fault(tmp_path, command_records):
    path = write_bitmap(tmp_path / "reference.bmp", reference_scene())
    for point in [(30, 5), (22, 29)]:  # paper, the hole
        reason = f"no object at the reference point {point[0]},{point[1]}"
        with pytest.raises(vrn.MeasureError, match=reason):
            vrn.measure(path, reference_at=point, reference_area=1)
        with pytest.raises(vrn.MeasureError, match=reason):
            vrn.measure_array(reference_scene(), reference_at=point, reference_area=1)
    (expected,) = command_records("--reference-at", "30,5", "--reference-area", "1", path)
    (got,) = vrn.measure_many([path], reference_at=(30, 5), reference_area=1)
    assert items(got) == items(expected)
    assert got["ok"] is False and got["reference_px"] is None


def sample_files(folder, pictures):
    """Scans of samples A1 (two), A2 and A300 (one failed)."""
    scene = (pictures / "scene.bmp").read_bytes()
    names = ["A1-01.bmp", "A2.bmp", "A1-02.bmp", "A300_1.bmp", "A300_2.bmp", "B"]
    for name in names:
        (folder / name).write_bytes(b"BM broken" if name == "A300_2.bmp" else scene)
    return [str(folder / name) for name in names]


def test_each_record_names_its_sample(tmp_path, pictures, command_records):
    paths = sample_files(tmp_path, pictures)
    expected = command_records("--sample-sep", "-_", "--leaves", *paths)
    got = vrn.measure_many(paths, sample_sep="-_", leaves=True)
    assert [items(r) for r in got] == [items(r) for r in expected]
    assert [r["sample"] for r in got] == ["A1", "A2", "A1", "A300", "A300", "B"]
    assert vrn.measure(paths[2], sample_sep=".")["sample"] == "A1-02"


def test_totals_per_sample_from_a_frame_are_the_commands_samples_table(tmp_path, pictures, command):
    pandas = pytest.importorskip("pandas")
    import io

    paths = sample_files(tmp_path, pictures)
    table = pandas.read_csv(io.StringIO(command("--format", "samples", "--sample-sep", "-_", *paths)))
    records = vrn.measure_many(paths, sample_sep="-_", leaves=True)
    totals = vrn.to_frame(records).groupby("sample", sort=False)[["leaf_count", "leaves_area_mm2", "leaf_area_mm2"]].sum()
    leaves = vrn.to_frame(records, leaves=True).groupby("sample", sort=False)["area_mm2"]
    totals[["area_mm2_mean", "area_mm2_sd", "area_mm2_min", "area_mm2_max"]] = leaves.agg(["mean", "std", "min", "max"])
    assert list(totals.index) == list(table["sample"])
    for column in totals.columns:
        assert totals[column].tolist() == pytest.approx(table[column].tolist(), rel=1e-12, nan_ok=True)


def test_to_frame_is_the_commands_table(pictures, command):
    pandas = pytest.importorskip("pandas")
    import io

    paths = [str(pictures / name) for name in ["scene.bmp", "broken.bmp", "scene.png"]]
    for keywords, args in [({}, []), ({"min_area": 1}, ["--min-area", "1"]), ({"leaves": True}, ["--leaves"]),
                           ({"sample_sep": "."}, ["--sample-sep", "."]),
                           ({"reference_at": (3, 32), "reference_area": 4, "leaves": True, "sample_sep": "e"},
                            ["--reference-at", "3,32", "--reference-area", "4.0", "--leaves", "--sample-sep", "e"]),
                           ({"leaves": True, "lesions": True}, ["--leaves", "--lesions"])]:
        leaves = keywords.get("leaves", False)
        table = pandas.read_csv(io.StringIO(command(*args, *paths)), float_precision="round_trip")
        frame = vrn.to_frame(vrn.measure_many(paths, **keywords), leaves=leaves)
        assert list(frame.columns) == list(table.columns)
        cells = lambda f: [[None if pandas.isna(v) else v for v in row] for row in f.astype(object).values.tolist()]
        assert cells(frame) == cells(table)
