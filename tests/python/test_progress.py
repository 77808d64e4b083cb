# measure_many's progress bar on standard error and its on_result callback.
import sys

import pytest

import vrn

NAMES = ["scene.bmp", "broken.bmp", "scene.tif", "scene.png"]


@pytest.mark.parametrize("progress", [False, True])
def test_on_result_gets_each_record_in_input_order(pictures, progress, capsys):
    paths = [pictures / name for name in NAMES * 3]
    seen = []
    records = vrn.measure_many(paths, jobs=3, leaves=True, progress=progress, on_result=seen.append)
    assert seen == records == vrn.measure_many(paths, leaves=True)
    assert [r["ok"] for r in seen] == [True, False, True, True] * 3
    assert bool(capsys.readouterr().err) == progress


def test_the_progress_line_without_tqdm(pictures, capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm raises ImportError
    vrn.measure_many([pictures / name for name in NAMES], progress=True)
    shown = capsys.readouterr().err
    assert shown == "".join(f"\rvrn: {done} of 4 files done" for done in range(5)) + "\n"
    vrn.measure_many([], progress=True)
    assert capsys.readouterr().err == ""


def test_the_progress_bar_of_tqdm(pictures, capsys):
    pytest.importorskip("tqdm", reason="python3-tqdm is not installed")
    vrn.measure_many([pictures / name for name in NAMES], progress=True)
    assert "4/4" in capsys.readouterr().err


def test_an_exception_of_on_result_stops_the_run(pictures, capsys):
    seen = []

    def refuse(record):
        seen.append(record)
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        vrn.measure_many([pictures / "scene.bmp"] * 200, jobs=2, progress=True, on_result=refuse)
    assert len(seen) == 1
    assert capsys.readouterr().err.endswith("\n")  # the bar was closed
    with pytest.raises(TypeError, match="on_result must be callable"):
        vrn.measure_many([pictures / "scene.bmp"], on_result="print")
