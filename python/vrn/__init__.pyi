from os import PathLike
from typing import Any, Callable, Iterable, Literal, Optional, Sequence, Union

import distributed
import matplotlib.figure
import numpy
import pandas

_Path = Union[str, bytes, PathLike[str], PathLike[bytes]]
_Channel = Literal["red", "green", "blue"]
_Method = Literal["discriminant", "intermean", "minimumerr"]
_Region = Sequence[int]
_Dpi = Union[float, Literal["file"], None]
_Area = Union[float, str, None]  # mm2, or a str with its unit: "0.7cm2", "500px"
_Point = Sequence[int]
Record = dict[str, Any]

class MeasureError(ValueError):
    """A file that cannot be measured; the message is its record's reason."""
    record: Record
    def __init__(self, record: Record) -> None: ...

def measure(path: _Path, *, channel: _Channel = "blue", method: _Method = "intermean",
            region: Optional[_Region] = None, trim: int = 0, dpi: _Dpi = None, reference_at: Optional[_Point] = None,
            reference_area: _Area = None, reference_color: Optional[str] = None,
            reference_margin: Optional[int] = None, reference_largest: bool = False, leaves: bool = False,
            min_area: _Area = None, max_area: _Area = None, exclude_edge: bool = False, lesions: bool = False,
            lesion_below: float = 0.0, split_touching: bool = False, split_tolerance: Optional[float] = None,
            total: bool = False, sample_sep: Optional[str] = None) -> Record:
    """Measures the scan at `path`; its record as vrn-measure --format json writes it."""
    ...

def measure_many(paths: Iterable[_Path], *, jobs: Optional[int] = None, progress: bool = False,
                 on_result: Optional[Callable[[Record], Any]] = None, channel: _Channel = "blue",
                 method: _Method = "intermean", region: Optional[_Region] = None, trim: int = 0, dpi: _Dpi = None,
                 reference_at: Optional[_Point] = None, reference_area: _Area = None,
                 reference_color: Optional[str] = None, reference_margin: Optional[int] = None,
                 reference_largest: bool = False, leaves: bool = False, min_area: _Area = None,
                 max_area: _Area = None, exclude_edge: bool = False, lesions: bool = False, lesion_below: float = 0.0,
                 split_touching: bool = False, split_tolerance: Optional[float] = None, total: bool = False,
                 sample_sep: Optional[str] = None) -> list[Record]:
    """Measures many scans and folders in parallel; their records in order, failed ones with ok False."""
    ...

def measure_distributed(paths: Iterable[_Path], client: distributed.Client, *, chunk_size: Optional[int] = None,
                        channel: _Channel = "blue", method: _Method = "intermean", region: Optional[_Region] = None,
                        trim: int = 0, dpi: _Dpi = None, reference_at: Optional[_Point] = None,
                        reference_area: _Area = None, reference_color: Optional[str] = None,
                        reference_margin: Optional[int] = None, reference_largest: bool = False, leaves: bool = False,
                        min_area: _Area = None, max_area: _Area = None, exclude_edge: bool = False,
                        lesions: bool = False, lesion_below: float = 0.0, split_touching: bool = False,
                        split_tolerance: Optional[float] = None, total: bool = False,
                        sample_sep: Optional[str] = None) -> list[Record]:
    """Measures many scans on a dask.distributed cluster in chunks; the records of measure_many, in order."""
    ...

def measure_array(pixels: numpy.ndarray, *, dpi: Optional[float] = None, channel: _Channel = "blue",
                  method: _Method = "intermean", region: Optional[_Region] = None, trim: int = 0,
                  reference_at: Optional[_Point] = None, reference_area: _Area = None,
                  reference_color: Optional[str] = None, reference_margin: Optional[int] = None,
                  reference_largest: bool = False, leaves: bool = False, min_area: _Area = None,
                  max_area: _Area = None, exclude_edge: bool = False, lesions: bool = False,
                  lesion_below: float = 0.0, split_touching: bool = False, split_tolerance: Optional[float] = None,
                  total: bool = False) -> Record:
    """Measures an H x W x 3, H x W x 4 or H x W array of uint8 in place; its record, path None."""
    ...

def label_image(path: _Path, *, channel: _Channel = "blue", method: _Method = "intermean",
                region: Optional[_Region] = None, trim: int = 0, dpi: _Dpi = None,
                reference_at: Optional[_Point] = None, reference_area: _Area = None,
                reference_color: Optional[str] = None, reference_margin: Optional[int] = None,
                reference_largest: bool = False, min_area: _Area = None, max_area: _Area = None,
                exclude_edge: bool = False, lesions: bool = False, lesion_below: float = 0.0,
                split_touching: bool = False, split_tolerance: Optional[float] = None) -> numpy.ndarray:
    """The picture of vrn-measure --mark label for the scan: H x W x 3 uint8, red, green, blue."""
    ...

def show(path: _Path, *, channel: _Channel = "blue", method: _Method = "intermean", region: Optional[_Region] = None,
         trim: int = 0, dpi: _Dpi = None, reference_at: Optional[_Point] = None, reference_area: _Area = None,
         reference_color: Optional[str] = None, reference_margin: Optional[int] = None,
         reference_largest: bool = False, min_area: _Area = None, max_area: _Area = None, exclude_edge: bool = False,
         lesions: bool = False, lesion_below: float = 0.0, split_touching: bool = False,
         split_tolerance: Optional[float] = None) -> matplotlib.figure.Figure:
    """The label picture drawn by matplotlib, each kept leaf numbered at its centroid."""
    ...

def to_frame(records: Iterable[Record], leaves: bool = False) -> pandas.DataFrame:
    """The records as a DataFrame with the columns of vrn-measure's CSV table."""
    ...
