"""An archive of readouts as one Dask DataFrame, read on a cluster.

    import klreport.dask
    rows = klreport.dask.read("/shared/readouts/**/*.txt")
    rows.groupby("serial").usv_h.max().compute()

Each task of the graph reads a group of files with klreport.read() where it
runs, so every worker must see the files at the same paths (shared storage)
and have the package installed. Without a distributed Client the local
scheduler runs the tasks; with one (distributed.Client("tcp://HOST:8786"))
the cluster does.

Needs Dask's dataframe (Debian: python3-dask; python3-distributed for a
cluster) and pandas.
"""

from __future__ import annotations

import glob
import os
from typing import Any, Iterable, List, Sequence, Union

from . import _readout

Paths = Union[str, "os.PathLike[str]", Iterable[Union[str, "os.PathLike[str]"]]]

# Files a partition reads by default: a few hundred milliseconds of work for
# a task, on logs of the largest size.
FILES_PER_PARTITION = 64

ROW_COLUMNS = {
    "time": "datetime64[ns, UTC]",
    "pulses": "uint64",
    "interval": "uint32",
    "usv_h": "float64",
    "calibration_set": "uint8",
    "file": "object",
    "serial": "object",
}

FAILURE_COLUMNS = {
    "file": "object",
    "serial": "object",
    "result": "object",  # the Code's name, or "unreadable" for a file that could not be read
    "stop": "object",  # the Stop kind's name in lower case, as the JSON Lines end object says it
    "line": "int64",
    "message": "object",
    "hint": "object",
    "rows": "int64",  # the rows decoded before the stop, which read() keeps in the rows frame
}


def _modules():
    try:
        import dask.dataframe
        import pandas
    except ImportError as problem:
        raise ImportError(
            "klreport.dask needs Dask's dataframe and pandas (Debian: apt-get install python3-dask "
            f"python3-distributed python3-pandas): {problem}"
        ) from problem
    return dask.dataframe, pandas


def paths_of(paths: Paths) -> List[str]:
    """The files: a str is a glob pattern ("**" reaches into directories), a
    path-like object one file, anything else an iterable of paths."""
    if isinstance(paths, str):
        found = sorted(glob.glob(paths, recursive=True))
        if not found:
            raise FileNotFoundError(f"klreport.dask: no file matches {paths!r}")
        return found
    if isinstance(paths, os.PathLike):
        return [os.fspath(paths)]
    listed = [os.fspath(p) for p in paths]
    if not listed:
        raise ValueError("klreport.dask: no files given")
    return listed


def _groups(files: Sequence[str], per_partition: int) -> List[List[str]]:
    if per_partition < 1:
        raise ValueError("files_per_partition must be 1 or more")
    return [list(files[i : i + per_partition]) for i in range(0, len(files), per_partition)]


def _empty(pandas, columns: dict):
    return pandas.DataFrame({name: pandas.Series(dtype=dtype) for name, dtype in columns.items()})


def rows_of(files: List[str]):
    """The rows of a group of files as one pandas DataFrame (a partition)."""
    _, pandas = _modules()
    frames = []
    for path in files:
        try:
            readout = _readout.read(path)
        except OSError:
            continue  # in the failures frame
        frame = readout.to_dataframe().reset_index()
        frame["file"] = path
        frame["serial"] = readout.device.get("serial")
        frames.append(frame)
    if not frames:
        return _empty(pandas, ROW_COLUMNS)
    return pandas.concat(frames, ignore_index=True).astype(ROW_COLUMNS)


def failures_of(files: List[str]):
    """The files of a group that did not decode whole, one row each."""
    _, pandas = _modules()
    found = []
    for path in files:
        try:
            readout = _readout.read(path)
        except OSError as problem:
            found.append((path, None, "unreadable", None, 0, str(problem), "", 0))
            continue
        failure = readout.error
        if failure is None:
            continue
        stop = failure.stop.name.lower() if hasattr(failure.stop, "name") else str(failure.stop)
        serial = readout.device.get("serial")
        found.append(
            (path, serial, readout.result.name, stop, failure.line, failure.message, failure.hint, len(readout.rows))
        )
    if not found:
        return _empty(pandas, FAILURE_COLUMNS)
    return pandas.DataFrame(found, columns=list(FAILURE_COLUMNS)).astype(FAILURE_COLUMNS)


def read(paths: Paths, files_per_partition: int = FILES_PER_PARTITION) -> Any:
    """Every data row of every readout as a dask.dataframe.DataFrame: the
    columns of Readout.to_dataframe() with time as a column (UTC), and file
    (the path) and serial (the device's serial number as the text report
    shows it; None where the transcript does not reach it). A partition per
    group of `files_per_partition` files, in the order of the paths.

    `paths` is a glob pattern ("/archive/**/*.txt"), a path, or a list of
    paths. A file that stops in its analysis gives the rows decoded before
    the stop, as read() does; failures(paths) lists those files with why,
    and the files that could not be read, which give no rows. Nothing is
    read until the frame is computed."""
    dataframe, pandas = _modules()
    groups = _groups(paths_of(paths), files_per_partition)
    return dataframe.from_map(rows_of, groups, meta=_empty(pandas, ROW_COLUMNS), enforce_metadata=False)


def failures(paths: Paths, files_per_partition: int = FILES_PER_PARTITION) -> Any:
    """A dask.dataframe.DataFrame of the files among `paths` (as for read())
    that did not decode whole: file, serial, result (a klreport.Code's name,
    or "unreadable" for a file that could not be opened or read), stop (the
    klreport.Stop's name in lower case), line, message, hint and rows (the
    rows decoded before the stop). Empty when every file decoded whole."""
    dataframe, pandas = _modules()
    groups = _groups(paths_of(paths), files_per_partition)
    return dataframe.from_map(failures_of, groups, meta=_empty(pandas, FAILURE_COLUMNS), enforce_metadata=False)
