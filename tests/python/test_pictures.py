# The label picture of vrn.label_image against the one vrn-measure --mark
# label writes, pixel for pixel, and vrn.show's drawing of it.
import numpy
import pytest

import vrn
from marked_pictures import read_marked_picture

PICTURES = ["scene.bmp", "scene32.bmp", "scene.tif", "scene.png", "grey.png", "scene.jpg"]

# Keywords of label_image() and the command's options for them: kept leaves
# in colour, dropped ones grey, another threshold, a reference object.
OPTIONS = [
    ({}, []),
    ({"min_area": 3, "max_area": 12, "exclude_edge": True}, ["--min-area", "3", "--max-area", "12", "--exclude-edge"]),
    ({"channel": "green", "method": "minimumerr", "region": (2, 3, 50, 35), "dpi": 300},
     ["--channel", "green", "--method", "minimumerr", "--region", "2,3,50,35", "--dpi", "300"]),
    ({"reference_at": (3, 32), "reference_area": 4}, ["--reference-at", "3,32", "--reference-area", "4"]),
]


@pytest.mark.parametrize("name", PICTURES)
@pytest.mark.parametrize("keywords,args", OPTIONS)
def test_label_image_is_the_commands_label_picture(pictures, command, tmp_path, name, keywords, args):
    command("--mark", "label", "--out", tmp_path, *args, pictures / name)
    (written,) = tmp_path.iterdir()
    expected, kind = read_marked_picture(written)
    assert kind == ("bmp" if name.endswith(".bmp") else "png")
    got = vrn.label_image(pictures / name, **keywords)
    assert got.dtype == numpy.uint8
    assert got.shape == expected.shape
    assert numpy.array_equal(got, expected)


def test_label_image_refuses_what_the_command_refuses_and_leaves_no_file(pictures, command_records, tmp_path,
                                                                          monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    (expected,) = command_records(pictures / "broken.bmp")
    with pytest.raises(vrn.MeasureError) as raised:
        vrn.label_image(pictures / "broken.bmp")
    assert str(raised.value) == expected["error"]
    assert raised.value.record == expected
    vrn.label_image(pictures / "scene.tif")
    vrn.label_image(pictures / "scene.bmp")
    assert list(tmp_path.iterdir()) == []
    # The whole-region statistics mark nothing.
    with pytest.raises(TypeError, match="unexpected keyword argument 'total'"):
        vrn.label_image(pictures / "scene.bmp", total=True)
    with pytest.raises(ValueError, match="min_area"):
        vrn.label_image(pictures / "scene.bmp", min_area=-1)


def test_show_draws_the_label_picture_with_each_kept_leaf_numbered_at_its_centroid(pictures):
    pytest.importorskip("matplotlib", reason="python3-matplotlib is not installed")
    from matplotlib import pyplot

    path = pictures / "scene.tif"
    figure = vrn.show(path, min_area=3)
    try:
        (axes,) = figure.axes
        (image,) = axes.images
        assert numpy.array_equal(numpy.asarray(image.get_array()), vrn.label_image(path, min_area=3))
        leaves = vrn.measure(path, min_area=3, leaves=True)["leaves"]
        assert 0 < len(leaves) < vrn.measure(path, leaves=True)["leaf_count"]
        numbers = sorted((text.get_text(), text.get_position()) for text in axes.texts)
        assert numbers == sorted((str(leaf["leaf"]), tuple(leaf["centroid"])) for leaf in leaves)
        assert axes.get_title().startswith(f"scene.tif: {len(leaves)} leaves")
    finally:
        pyplot.close(figure)
