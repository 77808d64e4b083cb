"""Leaf areas of scans from Python, measured by VRN's engine.

The records are those of ``vrn-measure --format json``: one dict a file, its
keys in the command's order and its numbers to the last digit: measure() for
one scan, measure_many() for many in parallel, measure_distributed() on a
Dask cluster, measure_array() for a NumPy array, to_frame() for a pandas
table. label_image() is the picture of ``vrn-measure --mark label`` as an
array, show() draws it.

    >>> import vrn
    >>> vrn.measure("leaves.bmp")["leaf_area_mm2"]
    4297.6
"""

import os
import sys
from typing import TYPE_CHECKING, Any, Callable, Iterable, Literal, Optional, Sequence, Union

from . import _vrn

if TYPE_CHECKING:  # for the annotations: each is needed only by the functions that use its objects
    import distributed
    import matplotlib.figure
    import numpy
    import pandas

__all__ = ["MeasureError", "measure", "measure_many", "measure_array", "measure_distributed", "label_image", "show",
           "to_frame"]

# The types of the arguments, as inspect.signature and help() show them.
_Path = Union[str, bytes, os.PathLike]
_Channel = Literal["red", "green", "blue"]
_Method = Literal["discriminant", "intermean", "minimumerr"]
_Region = Optional[Sequence[int]]  # left, top, right, bottom
_Point = Optional[Sequence[int]]   # x, y
_Dpi = Union[float, Literal["file"], None]
_Area = Union[float, str, None]  # mm2, or a str with its unit: "0.7cm2", "500px"
Record = dict[str, Any]


class MeasureError(ValueError):
    """A file that cannot be measured; the message is its record's reason."""

    def __init__(self, record):
        super().__init__(record["error"])
        self.record = record


def _path(path):
    """The bytes of `path`, refused as open() refuses it."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"path must be a str, bytes or os.PathLike, not {type(path).__name__}")
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    return encoded


def _paths(paths):
    """The bytes of each of `paths`, an iterable of paths."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be an iterable of paths, not a single path")
    return [_path(p) for p in paths]


def measure(path: _Path, *, channel: _Channel = "blue", method: _Method = "intermean", region: _Region = None,
            trim: int = 0, dpi: _Dpi = None, reference_at: _Point = None, reference_area: _Area = None,
            reference_color: Optional[str] = None, reference_margin: Optional[int] = None,
            reference_largest: bool = False, leaves: bool = False, min_area: _Area = None, max_area: _Area = None,
            exclude_edge: bool = False, lesions: bool = False, lesion_below: float = 0.0,
            split_touching: bool = False, split_tolerance: Optional[float] = None, total: bool = False,
            sample_sep: Optional[str] = None) -> Record:
    """Measures the scan at `path` (bitmap, TIFF, PNG or JPEG).

    Returns the file's record as a dict, equal to ``json.loads`` of the line
    ``vrn-measure --format json`` writes for it with the same options: path,
    ok, channel, method, threshold, pixel counts, leaf_area_mm2, dpi, the
    classes' means and deviations, the region measured, with leaves=True (or
    a filter) leaf_count, leaves_area_mm2 and the list "leaves", with a
    reference reference_px, and with sample_sep the file's sample.

    Each leaf of "leaves" holds its size and shape (area_px, area_mm2, bbox,
    centroid, perimeter, axes, holes, Feret diameters, convex area,
    solidity, circularity, aspect_ratio; perimeter_px counts the borders of
    its holes too, outer_perimeter_px its outline alone with its holes
    filled, and circularity = 4 pi area / outer_perimeter_px**2, at most 1 as
    ImageJ gives it), hole_pct = 100 * hole_px /
    (area_px + hole_px) (what was eaten from the middle; eaten margins are
    not measured), its colour: mean_red, mean_green, mean_blue and sd_red,
    sd_green, sd_blue, the mean and population SD of its pixels' levels, and four indices of its mean R, G, B,
    None where a denominator is 0: gli = (2G - R - B) / (2G + R + B), ngrdi =
    (G - R) / (G + R), exg = (2G - R - B) / (R + G + B), vari = (G - R) /
    (G + R - B); and with lesions=True lesion_px, lesion_mm2, lesion_pct
    (100 * lesion_px / area_px) and lesions, its 8-connected lesion spots;
    the record then has leaves_lesion_px and leaves_lesion_mm2, their sums.

    Keywords, as the command's options:
      channel      "red", "green" or "blue": the channel thresholded
      method       "discriminant", "intermean" or "minimumerr"
      region       (left, top, right, bottom), inclusive, y from the top
      trim         pixels left out on every side of each picture's region
      dpi          the scan's resolution (None: 100, or the reference's), or
                   "file" for the one it states
      reference_at, reference_area
                   (x, y) and mm2: the scale from the object of the leaf
                   class holding pixel (x, y), of that area; it is no leaf,
                   the record's dpi is the scale found (not with dpi)
      reference_color, reference_margin, reference_largest
                   instead of reference_at, the object found in each scan:
                   "red" or "blue", the largest 8-connected set of pixels
                   whose red (blue) level exceeds both others by more than
                   reference_margin (None: 50), its pixels no leaf pixels
                   and out of the threshold; or True, the largest object of
                   the leaf class. The record's reference names the kind,
                   reference_warning notes a scale 10% off the file's own
      leaves       measure each leaf too
      min_area, max_area
                   keep the leaves whose area lies within: a number of
                   mm2, or a str with its unit, "70mm2", "0.7cm2", "1in2"
                   or "500px" (reference_area too, in mm2, cm2 or in2)
      exclude_edge drop the leaves that touch the region's edge
      lesions      each kept leaf's lesion pixels: those whose own
                   (G - R) / (G + R) is below lesion_below (default 0; a
                   pixel with G + R = 0 counts as 0), from -1 to 1
      split_touching
                   split leaves that touch or overlap into pieces, each a
                   leaf of its own, before the filters judge them; every
                   pixel goes to one piece; each leaf's "joined" is the
                   number of the first piece of the leaf it came from, its
                   "split" why it was kept whole (too large for the memory)
      split_tolerance
                   pixels (None: 8): a piece needs a point farther from its
                   outline than where it meets a larger piece by more than
                   this and by 15 % of that distance
      total        statistics of the whole region, no threshold
      sample_sep   the characters that end the sample's name in the file's
                   name ("A1-02.bmp" is sample "A1" with "-"); the record's
                   "sample" is the part before the first of them, or before
                   the extension when none occurs

    Raises MeasureError (a ValueError) with the file's reason when it cannot
    be measured, TypeError or ValueError naming the keyword for a bad
    argument. The GIL is released while the file is measured.
    """
    settings = _vrn.Settings(
        channel=channel, method=method, region=region, trim=trim, dpi=dpi, reference_at=reference_at,
        reference_area=reference_area, reference_color=reference_color,
        reference_margin=reference_margin, reference_largest=reference_largest, leaves=leaves, min_area=min_area,
        max_area=max_area,
        exclude_edge=exclude_edge, lesions=lesions, lesion_below=lesion_below, split_touching=split_touching,
        split_tolerance=split_tolerance, total=total, sample_sep=sample_sep)
    record = _vrn.measure(_path(path), settings)
    if not record["ok"]:
        raise MeasureError(record)
    return record


class _Progress:
    """The files done on standard error: a tqdm bar where tqdm is installed,
    else the line "vrn: N of M files done" rewritten in place."""

    def __init__(self):
        self._bar = None  # tqdm's
        self._total = 0   # of the line, without tqdm
        self._done = 0

    def start(self, total):
        if total == 0:
            return
        try:
            from tqdm import tqdm
        except ImportError:
            self._total = total
            self._show()
        else:
            self._bar = tqdm(total=total, unit="file", desc="vrn", file=sys.stderr)

    def step(self):
        if self._bar is not None:
            self._bar.update()
        elif self._total:
            self._done += 1
            self._show()

    def close(self):
        if self._bar is not None:
            self._bar.close()
        elif self._total:
            sys.stderr.write("\n")
            sys.stderr.flush()

    def _show(self):
        sys.stderr.write(f"\rvrn: {self._done} of {self._total} files done")
        sys.stderr.flush()


def measure_many(paths: Iterable[_Path], *, jobs: Optional[int] = None, progress: bool = False,
                 on_result: Optional[Callable[[Record], Any]] = None, channel: _Channel = "blue",
                 method: _Method = "intermean", region: _Region = None, trim: int = 0, dpi: _Dpi = None,
                 reference_at: _Point = None, reference_area: _Area = None, reference_color: Optional[str] = None,
                 reference_margin: Optional[int] = None, reference_largest: bool = False, leaves: bool = False,
                 min_area: _Area = None, max_area: _Area = None, exclude_edge: bool = False, lesions: bool = False,
                 lesion_below: float = 0.0, split_touching: bool = False, split_tolerance: Optional[float] = None,
                 total: bool = False, sample_sep: Optional[str] = None) -> list[Record]:
    """Measures many scans in parallel, as vrn-measure does.

    `paths` is an iterable of files and folders; a folder stands for its
    picture files (.bmp, .tif, .tiff, .png, .jpg, .jpeg, any case) in name
    order, and one that cannot be read or holds none raises ValueError
    before anything is measured. `jobs` is the number of files measured at
    once (default: one a core); the other keywords are those of measure(). Returns
    the records in the order of `paths`. A file that cannot be measured gives
    a record with ok False and its reason under "error", never an exception.
    With progress=True a bar of the files done is shown on standard error
    (tqdm's where tqdm is installed, else one line rewritten in place);
    on_result is called with each record as it is done, in input order, and
    an exception it raises stops the run after the files being measured.
    The totals per sample (with sample_sep) are a pandas step away:
    ``to_frame(records).groupby("sample", sort=False)["leaves_area_mm2"].sum()``,
    and the leaves' statistics of ``--format samples`` those of
    ``to_frame(records, leaves=True).groupby("sample", sort=False)["area_mm2"]``.
    The files are measured in threads of the engine with the GIL released;
    Ctrl+C (KeyboardInterrupt) stops them after the files being measured.
    """
    encoded = _paths(paths)
    settings = _vrn.Settings(
        jobs=jobs, channel=channel, method=method, region=region, trim=trim, dpi=dpi, reference_at=reference_at,
        reference_area=reference_area, reference_color=reference_color,
        reference_margin=reference_margin, reference_largest=reference_largest, leaves=leaves, min_area=min_area,
        max_area=max_area,
        exclude_edge=exclude_edge, lesions=lesions, lesion_below=lesion_below, split_touching=split_touching,
        split_tolerance=split_tolerance, total=total, sample_sep=sample_sep)
    if on_result is not None and not callable(on_result):
        raise TypeError(f"on_result must be callable, not {type(on_result).__name__}")
    if not progress:
        return _vrn.measure_many(encoded, settings, None, on_result)
    bar = _Progress()

    def done(record):
        bar.step()
        if on_result is not None:
            on_result(record)

    try:
        return _vrn.measure_many(encoded, settings, bar.start, done)
    finally:
        bar.close()


def _measure_chunk(files, keywords):
    """The records of a chunk of files, measured on a worker of the cluster."""
    return measure_many(files, jobs=1, **keywords)


def measure_distributed(paths: Iterable[_Path], client: "distributed.Client", *, chunk_size: Optional[int] = None,
                        channel: _Channel = "blue", method: _Method = "intermean", region: _Region = None,
                        trim: int = 0, dpi: _Dpi = None, reference_at: _Point = None, reference_area: _Area = None,
                        reference_color: Optional[str] = None, reference_margin: Optional[int] = None,
                        reference_largest: bool = False, leaves: bool = False, min_area: _Area = None,
                        max_area: _Area = None, exclude_edge: bool = False, lesions: bool = False,
                        lesion_below: float = 0.0, split_touching: bool = False,
                        split_tolerance: Optional[float] = None, total: bool = False,
                        sample_sep: Optional[str] = None) -> list[Record]:
    """Measures many scans on a dask.distributed cluster; the records of
    measure_many() for the same paths and keywords, in the same order.

    The folders of `paths` are replaced by their files here, then the files
    go to the cluster of `client` in chunks of `chunk_size` (default: four
    chunks a thread of the cluster), each measured by measure_many() on one
    thread of a worker, one file at a time; the workers must see the files
    under the same paths and have vrn installed. A file that cannot be
    measured is a record with ok False, and so is each file of a chunk whose
    task failed on the cluster (a worker lost), with the task's error as its
    reason. The other keywords are those of measure().
    """
    keywords = dict(
        channel=channel, method=method, region=region, trim=trim, dpi=dpi, reference_at=reference_at,
        reference_area=reference_area, reference_color=reference_color,
        reference_margin=reference_margin, reference_largest=reference_largest, leaves=leaves, min_area=min_area,
        max_area=max_area,
        exclude_edge=exclude_edge, lesions=lesions, lesion_below=lesion_below, split_touching=split_touching,
        split_tolerance=split_tolerance, total=total, sample_sep=sample_sep)
    settings = _vrn.Settings(**keywords)  # refuses bad keywords before anything is sent
    files = _vrn.files_of(_paths(paths))
    if chunk_size is None:
        threads = sum(client.nthreads().values()) or 1
        chunk_size = max(1, -(-len(files) // (4 * threads)))
    elif isinstance(chunk_size, bool) or not isinstance(chunk_size, int) or chunk_size < 1:
        raise ValueError(f"chunk_size must be a whole number above 0, not {chunk_size!r}")
    chunks = [files[start:start + chunk_size] for start in range(0, len(files), chunk_size)]
    futures = client.map(_measure_chunk, chunks, keywords=keywords)
    records = []
    for chunk, future in zip(chunks, futures):
        try:
            records += future.result()
        except Exception as error:
            reason = f"not measured: its task on the cluster failed: {type(error).__name__}: {error}"
            records += [_vrn.unmeasured(path, settings, reason) for path in chunk]
    return records


def measure_array(pixels: "numpy.ndarray", *, dpi: Optional[float] = None, channel: _Channel = "blue",
                  method: _Method = "intermean", region: _Region = None, trim: int = 0, reference_at: _Point = None,
                  reference_area: _Area = None, reference_color: Optional[str] = None,
                  reference_margin: Optional[int] = None, reference_largest: bool = False, leaves: bool = False,
                  min_area: _Area = None, max_area: _Area = None, exclude_edge: bool = False, lesions: bool = False,
                  lesion_below: float = 0.0, split_touching: bool = False, split_tolerance: Optional[float] = None,
                  total: bool = False) -> Record:
    """Measures a picture already in memory: a NumPy array of uint8.

    `pixels` is H x W x 3 (red, green, blue, as Pillow, imageio and
    scikit-image give it), H x W x 4 (alpha ignored) or H x W (grey), of any
    strides; it is read in place, not copied. The record equals that of a
    24-bit bitmap with the same pixels, its "path" None. `dpi` must be a
    number (an array states no resolution; None: 100, or the reference's);
    the other keywords are those of measure() but sample_sep (an array has
    no name). Raises TypeError for another dtype or shape, and MeasureError
    as measure() does.
    """
    settings = _vrn.Settings(
        dpi=dpi, channel=channel, method=method, region=region, trim=trim, reference_at=reference_at,
        reference_area=reference_area, reference_color=reference_color,
        reference_margin=reference_margin, reference_largest=reference_largest, leaves=leaves, min_area=min_area,
        max_area=max_area,
        exclude_edge=exclude_edge, lesions=lesions, lesion_below=lesion_below, split_touching=split_touching,
        split_tolerance=split_tolerance, total=total)
    record = _vrn.measure_array(pixels, settings)
    record["path"] = None
    if not record["ok"]:
        raise MeasureError(record)
    return record


def _label_image(path, leaves, keywords):
    record, pixels = _vrn.label_image(_path(path), _vrn.Settings(leaves=leaves, **keywords))
    if not record["ok"]:
        raise MeasureError(record)
    return record, pixels


def label_image(path: _Path, *, channel: _Channel = "blue", method: _Method = "intermean", region: _Region = None,
                trim: int = 0, dpi: _Dpi = None, reference_at: _Point = None, reference_area: _Area = None,
                reference_color: Optional[str] = None, reference_margin: Optional[int] = None,
                reference_largest: bool = False, min_area: _Area = None, max_area: _Area = None,
                exclude_edge: bool = False, lesions: bool = False, lesion_below: float = 0.0,
                split_touching: bool = False, split_tolerance: Optional[float] = None) -> "numpy.ndarray":
    """The label picture of the scan at `path`: an H x W x 3 NumPy array of
    uint8 (red, green, blue), the pixels of the picture that
    ``vrn-measure --mark label --out DIR`` writes for it with the same
    options: every kept leaf in a colour of its own with its number at its
    centroid, the leaves dropped by the filters grey, and the reference
    object (with reference_at) neither. The keywords are those of measure()
    that change the picture; MeasureError as measure() raises it. The
    picture goes through a temporary file while it is made.
    """
    return _label_image(path, False, dict(
        channel=channel, method=method, region=region, trim=trim, dpi=dpi, reference_at=reference_at,
        reference_area=reference_area, reference_color=reference_color,
        reference_margin=reference_margin, reference_largest=reference_largest, min_area=min_area, max_area=max_area,
        exclude_edge=exclude_edge, lesions=lesions,
        lesion_below=lesion_below, split_touching=split_touching,
        split_tolerance=split_tolerance))[1]


def show(path: _Path, *, channel: _Channel = "blue", method: _Method = "intermean", region: _Region = None,
         trim: int = 0, dpi: _Dpi = None, reference_at: _Point = None, reference_area: _Area = None,
         reference_color: Optional[str] = None, reference_margin: Optional[int] = None,
         reference_largest: bool = False, min_area: _Area = None, max_area: _Area = None, exclude_edge: bool = False,
         lesions: bool = False, lesion_below: float = 0.0, split_touching: bool = False,
         split_tolerance: Optional[float] = None) -> "matplotlib.figure.Figure":
    """Draws the label picture of label_image() with matplotlib, each kept
    leaf's number written at its centroid, and the file's name, leaf count
    and leaves' area above it. Returns the figure, made by pyplot, so that
    ``pyplot.show()`` shows it and ``figure.savefig(...)`` saves it.
    matplotlib is imported here only.
    """
    from matplotlib import pyplot

    record, pixels = _label_image(path, True, dict(
        channel=channel, method=method, region=region, trim=trim, dpi=dpi, reference_at=reference_at,
        reference_area=reference_area, reference_color=reference_color,
        reference_margin=reference_margin, reference_largest=reference_largest, min_area=min_area, max_area=max_area,
        exclude_edge=exclude_edge, lesions=lesions,
        lesion_below=lesion_below, split_touching=split_touching,
        split_tolerance=split_tolerance))
    height, width = pixels.shape[:2]
    figure, axes = pyplot.subplots(figsize=(8, 8 * height / width + 0.6))
    axes.imshow(pixels, interpolation="nearest")
    # Each number on a white box, over the picture's own digits at the same place.
    box = {"boxstyle": "round,pad=0.25", "facecolor": "white", "edgecolor": "black", "linewidth": 0.5}
    for leaf in record["leaves"]:
        x, y = leaf["centroid"]
        axes.text(x, y, str(leaf["leaf"]), ha="center", va="center", fontsize=10, fontweight="bold", bbox=box)
    name = os.path.basename(record["path"])
    count = record["leaf_count"]
    axes.set_title(f"{name}: {count} {'leaf' if count == 1 else 'leaves'}, {record['leaves_area_mm2']:g} mm²")
    axes.set_axis_off()
    figure.tight_layout()
    return figure


def _names(columns):
    """The table's names of `columns`: a key, or KEY_PART for each part of an array."""
    return [f"{key}_{part}" if parts else key for key, parts in columns for part in (parts or [None])]


def _cells(record, columns):
    """The values of `record` (a dict) under `columns`, an array's one a
    part; None where the record has no value."""
    cells = []
    for key, parts in columns:
        value = record.get(key)
        if not parts:
            cells.append(value)
        else:
            cells += value if value is not None else [None] * len(parts)
    return cells


def to_frame(records: Iterable[Record], leaves: bool = False) -> "pandas.DataFrame":
    """The records as a pandas DataFrame with the columns of the command's
    CSV table: each array spread into one column an element (leaf_mean_red,
    region_left, ...). With leaves=True, one row per kept leaf (one with
    empty leaf fields for a file without any), the leaf's columns after the
    file's; the records must then have been measured with leaves=True.
    pandas is imported here only.
    """
    import pandas

    records = list(records)
    # The file's columns, with the leaves' count and area, the reference's
    # pixels and the sample where the records have them.
    lesions = any("leaves_lesion_px" in r for r in records)
    file_columns = _vrn.file_columns(leaves=leaves or any("leaf_count" in r for r in records),
                                     reference=any("reference_px" in r for r in records),
                                     sample=any("sample" in r for r in records), lesions=lesions)
    leaf_columns = _vrn.leaf_columns(lesions=lesions) if leaves else []
    rows = []
    for record in records:
        if leaves and record["ok"] and "leaves" not in record:
            raise ValueError("to_frame(leaves=True) needs records measured with leaves=True")
        cells = _cells(record, file_columns)
        if not leaves:
            rows.append(cells)
            continue
        for leaf in record.get("leaves") or [{}]:
            rows.append(cells + _cells(leaf, leaf_columns))
    return pandas.DataFrame(rows, columns=_names(file_columns) + _names(leaf_columns))
