# measure_distributed on a dask.distributed cluster of two worker processes:
# the records of measure_many, in order, a broken file's among them; and the
# records of a chunk whose task failed.
import logging

import pytest

import vrn

NAMES = ["scene.bmp", "scene32.bmp", "broken.bmp", "scene.tif", "scene.png", "grey.png", "scene.jpg"]


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
        yield client


def test_the_records_of_a_cluster_are_those_of_measure_many(pictures, client):
    paths = [pictures / name for name in NAMES] + [pictures] + [pictures / "missing.bmp"]
    for keywords in [{"leaves": True}, {"sample_sep": "."}]:
        expected = vrn.measure_many(paths, **keywords)
        for chunk_size in [None, 2, 100]:
            assert vrn.measure_distributed(paths, client, chunk_size=chunk_size, **keywords) == expected
    assert [r["ok"] for r in expected].count(False) == 3  # broken.bmp twice, missing.bmp
    assert vrn.measure_distributed([], client) == []


class _Failed:
    def result(self):
        raise OSError("worker lost")


class _Done:
    def __init__(self, value):
        self._value = value

    def result(self):
        return self._value


class OneChunkFails:
    """A client whose second task fails, as one whose worker was lost."""

    def nthreads(self):
        return {"worker": 1}

    def map(self, function, chunks, **keywords):
        return [_Failed() if i == 1 else _Done(function(chunk, **keywords)) for i, chunk in enumerate(chunks)]


def test_each_file_of_a_failed_chunk_is_a_record_with_its_reason(pictures):
    paths = [pictures / name for name in NAMES]
    expected = vrn.measure_many(paths, leaves=True)
    got = vrn.measure_distributed(paths, OneChunkFails(), chunk_size=3, leaves=True)
    assert got[:3] == expected[:3] and got[6:] == expected[6:]
    broken = expected[2]
    for record, path in zip(got[3:6], paths[3:6]):
        assert list(record) == list(broken)
        assert record["path"] == str(path)
        assert record["ok"] is False and record["leaves"] is None
        assert record["error"] == "not measured: its task on the cluster failed: OSError: worker lost"


def test_bad_calls_are_refused_before_anything_is_sent(pictures, tmp_path):
    for keywords, error in [({"channel": "purple"}, ValueError), ({"chunk_size": 0}, ValueError),
                            ({"colour": "red"}, TypeError)]:
        with pytest.raises(error):
            vrn.measure_distributed([pictures / "scene.bmp"], None, **keywords)
    with pytest.raises(ValueError, match="no picture files"):
        vrn.measure_distributed([pictures / "scene.bmp", tmp_path], None)
