"""Leaf areas of scans from Python, measured by VRN's engine.

The records are those of ``vrn-measure --format json``: one dict a file, its
keys in the command's order and its numbers to the last digit.

    >>> import vrn
    >>> vrn.measure("leaves.bmp")["leaf_area_mm2"]
    4297.6
"""

import os

from . import _vrn

__all__ = ["MeasureError", "measure", "measure_many", "measure_array", "to_frame"]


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


def measure(path, *, channel="blue", method="intermean", region=None, dpi=None, reference_at=None,
            reference_area=None, leaves=False, min_area=None, max_area=None, exclude_edge=False, total=False,
            sample_sep=None):
    """Measures the scan at `path` (bitmap, TIFF, PNG or JPEG).

    Returns the file's record as a dict, equal to ``json.loads`` of the line
    ``vrn-measure --format json`` writes for it with the same options: path,
    ok, channel, method, threshold, pixel counts, leaf_area_mm2, dpi, the
    classes' means and deviations, the region measured, with leaves=True (or
    a filter) leaf_count, leaves_area_mm2 and the list "leaves", with a
    reference reference_px, and with sample_sep the file's sample.

    Keywords, as the command's options:
      channel      "red", "green" or "blue": the channel thresholded
      method       "discriminant", "intermean" or "minimumerr"
      region       (left, top, right, bottom), inclusive, y from the top
      dpi          the scan's resolution (None: 100, or the reference's), or
                   "file" for the one it states
      reference_at, reference_area
                   (x, y) and mm2: the scale from the object of the leaf
                   class holding pixel (x, y), of that area; it is no leaf,
                   the record's dpi is the scale found (not with dpi)
      leaves       measure each leaf too
      min_area, max_area
                   keep the leaves whose area in mm2 lies within
      exclude_edge drop the leaves that touch the region's edge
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
        channel=channel, method=method, region=region, dpi=dpi, reference_at=reference_at,
        reference_area=reference_area, leaves=leaves, min_area=min_area, max_area=max_area,
        exclude_edge=exclude_edge, total=total, sample_sep=sample_sep)
    record = _vrn.measure(_path(path), settings)
    if not record["ok"]:
        raise MeasureError(record)
    return record


def measure_many(paths, *, jobs=None, channel="blue", method="intermean", region=None, dpi=None,
                 reference_at=None, reference_area=None, leaves=False, min_area=None, max_area=None,
                 exclude_edge=False, total=False, sample_sep=None):
    """Measures many scans in parallel, as vrn-measure does.

    `paths` is an iterable of files and folders; a folder stands for its
    picture files (.bmp, .tif, .tiff, .png, .jpg, .jpeg, any case) in name
    order, and one that cannot be read or holds none raises ValueError
    before anything is measured. `jobs` is the number of files measured at
    once (default: one a core); the other keywords are those of measure(). Returns
    the records in the order of `paths`. A file that cannot be measured gives
    a record with ok False and its reason under "error", never an exception.
    The totals per sample (with sample_sep) are a pandas step away:
    ``to_frame(records).groupby("sample", sort=False)["leaves_area_mm2"].sum()``,
    and the leaves' statistics of ``--format samples`` those of
    ``to_frame(records, leaves=True).groupby("sample", sort=False)["area_mm2"]``.
    The files are measured in threads of the engine with the GIL released;
    Ctrl+C (KeyboardInterrupt) stops them after the files being measured.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be an iterable of paths, not a single path")
    encoded = [_path(p) for p in paths]
    settings = _vrn.Settings(
        jobs=jobs, channel=channel, method=method, region=region, dpi=dpi, reference_at=reference_at,
        reference_area=reference_area, leaves=leaves, min_area=min_area, max_area=max_area,
        exclude_edge=exclude_edge, total=total, sample_sep=sample_sep)
    return _vrn.measure_many(encoded, settings)


def measure_array(pixels, *, dpi=None, channel="blue", method="intermean", region=None, reference_at=None,
                  reference_area=None, leaves=False, min_area=None, max_area=None, exclude_edge=False,
                  total=False):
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
        dpi=dpi, channel=channel, method=method, region=region, reference_at=reference_at,
        reference_area=reference_area, leaves=leaves, min_area=min_area, max_area=max_area,
        exclude_edge=exclude_edge, total=total)
    record = _vrn.measure_array(pixels, settings)
    record["path"] = None
    if not record["ok"]:
        raise MeasureError(record)
    return record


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


def to_frame(records, leaves=False):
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
    file_columns = _vrn.file_columns(leaves=leaves or any("leaf_count" in r for r in records),
                                     reference=any("reference_px" in r for r in records),
                                     sample=any("sample" in r for r in records))
    leaf_columns = _vrn.leaf_columns() if leaves else []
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
