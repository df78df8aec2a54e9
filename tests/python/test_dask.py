"""denoise_files on a real Dask cluster: a LocalCluster of two worker processes denoises a
small corpus; every output equals the tool's byte for byte and the corrupt file comes back as
a failed record."""

import os

import pytest

import pelvar
from corpus import CORRUPT, files_under, make_corpus, tool_output

distributed = pytest.importorskip("dask.distributed")


def test_cluster_outputs_equal_the_tool(tmp_path):
    root = tmp_path / "corpus"
    names = make_corpus(root)
    out = tmp_path / "out"
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        results = pelvar.denoise_files([root], out, client=client, strength=0.6,
                                       report=tmp_path / "report.json")
        worker_pids = set(client.run(os.getpid).values())
    assert len(worker_pids) == 2 and os.getpid() not in worker_pids

    assert [os.path.relpath(r.input, root) for r in results] == names
    by_name = {os.path.relpath(r.input, root): r for r in results}
    assert by_name[CORRUPT].status == "failed" and "broken.wav" in by_name[CORRUPT].message
    good = sorted(n for n in names if n != CORRUPT)
    assert files_under(out) == good
    for name in good:
        assert by_name[name].status == "ok"
        with open(out / name, "rb") as f:
            assert f.read() == tool_output(root / name, tmp_path / "one.wav", "--strength",
                                           "0.6"), name
    assert (tmp_path / "report.json").exists()
