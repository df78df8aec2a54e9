"""The file pipeline from Python: denoise() at any rate, channel count, layout and sample type
equals denoise_file() on a file of the same samples, which equals the tool byte for byte;
denoise_files() on local threads; python -m pelvar."""

import csv
import json
import os
import signal
import subprocess
import sys

import numpy as np
import pytest

import pelvar
from corpus import CORRUPT, files_under, make_corpus, make_takes, noise, read_wav, run_tool
from corpus import make_faulty, signal_mid_batch, tool_output, write_wav


def rows_without_timing(report):
    with open(report) as f:
        return [row for row in csv.DictReader(f) if row.pop("processing_seconds") is not None]


def read(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.mark.parametrize(
    "dtype, rate, channels, mode",
    [(np.int16, 22050, 1, 2), (np.int16, 44100, 6, 2), (np.int32, 48000, 2, 2),
     (np.float32, 16000, 3, 2), (np.int16, 96000, 2, 2), (np.int16, 32000, 3, 8)],
)
def test_denoise_equals_the_file_pipeline_and_the_tool(tmp_path, dtype, rate, channels, mode):
    ints = noise(rate // 2, channels, seed=channels)
    if dtype == np.int32:
        samples = ints.astype(np.int32) * 65536 + 12345  # below 16 bits too
    elif dtype == np.float32:
        samples = (ints / 32768.0).astype(np.float32)
    else:
        samples = ints
    src, dst = tmp_path / "in.wav", tmp_path / "out.wav"
    write_wav(src, samples, rate)
    result = pelvar.denoise_file(src, dst, strength=0.7, mode=mode)
    assert (result.status, result.rate, result.channels) == ("ok", rate, channels)
    assert result.duration == pytest.approx(0.5, abs=1e-4)
    tool_file = tool_output(src, tmp_path / "tool.wav", "--strength", "0.7", "--mode", str(mode))
    assert read(dst) == tool_file

    expected = read_wav(dst, dtype)
    out = pelvar.denoise(samples, rate, strength=0.7, mode=mode)
    assert out.dtype == samples.dtype and out.shape == samples.shape
    np.testing.assert_array_equal(out, expected)
    channels_first = pelvar.denoise(samples.T.copy(), rate, 0.7, mode, channel_axis=0)
    np.testing.assert_array_equal(channels_first, expected.T)
    if channels == 1:
        mono = pelvar.denoise(samples[:, 0], rate, 0.7, mode)
        np.testing.assert_array_equal(mono, expected[:, 0])


def test_float64_in_and_out_and_full_scale():
    ints = noise(20000, 2, seed=3)
    as_float = pelvar.denoise(ints / 32768.0, 44100, strength=0.0)
    assert as_float.dtype == np.float64
    # Floats are scaled by 32768: at a rate the engine takes, the int16 path gives the same.
    np.testing.assert_array_equal(as_float * 32768.0, pelvar.denoise(ints, 44100, strength=0.0))
    loud = np.full((4000, 1), 1.5)
    with pytest.warns(UserWarning, match="4000 float samples beyond full scale"):
        clipped = pelvar.denoise(loud, 22050, strength=0.0)
    np.testing.assert_array_equal(clipped, pelvar.denoise(np.ones((4000, 1)), 22050, 0.0))


def test_schedule_as_segments_or_file_gives_the_tool_result(tmp_path):
    src = tmp_path / "in.wav"
    write_wav(src, noise(44100 * 3, 2, seed=8), 44100)
    schedule = tmp_path / "schedule.txt"
    schedule.write_text("0 1 1 0.1\n1 2 1 0.9\n2 3 1 0.4\n")
    expected = tool_output(src, tmp_path / "tool.wav", "--schedule", schedule, "--strength", "0.6")
    pelvar.denoise_file(src, tmp_path / "py.wav", 0.6, schedule=schedule)
    assert read(tmp_path / "py.wav") == expected
    segments = [(0, 1, 1, 0.1), (1, 2, 1, 0.9), (2, 3, 1, 0.4)]
    out = pelvar.denoise(read_wav(src, np.int16), 44100, 0.6, schedule=segments)
    np.testing.assert_array_equal(out, read_wav(tmp_path / "tool.wav", np.int16))


def test_denoise_file_errors_leave_the_output_alone(tmp_path):
    dst = tmp_path / "out.wav"
    dst.write_bytes(b"old")
    with pytest.raises(OSError, match="cannot open"):
        pelvar.denoise_file(tmp_path / "missing.wav", dst)
    src = tmp_path / "in.wav"
    write_wav(src, noise(1000, 2, seed=1), 48000)
    bad = tmp_path / "bad.txt"
    bad.write_text("0 10 10 1.5\n")
    with pytest.raises(ValueError, match="bad.txt"):
        pelvar.denoise_file(src, dst, schedule=bad)
    with pytest.raises(ValueError):
        pelvar.denoise_file(src, dst, strength=2)
    assert read(dst) == b"old" and files_under(tmp_path) == ["bad.txt", "in.wav", "out.wav"]


def test_denoise_files_on_local_threads(tmp_path):
    root = tmp_path / "corpus"
    names = make_corpus(root)
    expected = {name: tool_output(root / name, tmp_path / "one.wav")
                for name in names if name != CORRUPT}
    for jobs in (1, 4):
        out = tmp_path / f"out{jobs}"
        results = pelvar.denoise_files([root], out, jobs=jobs, report=tmp_path / "r.csv")
        assert [os.path.relpath(r.input, root) for r in results] == names
        by_name = {os.path.relpath(r.input, root): r for r in results}
        assert by_name[CORRUPT].status == "failed" and by_name[CORRUPT].message
        assert files_under(out) == sorted(expected)
        for name, data in expected.items():
            assert by_name[name].status == "ok"
            assert read(out / name) == data, name
    # The tool's report of the same batch has the same rows but for the timings.
    run_tool("denoise", root, "-o", tmp_path / "out1", "--skip-existing", "--report",
             tmp_path / "tool.csv", "-q")
    again = pelvar.denoise_files(root, tmp_path / "out1", skip_existing=True,
                                 report=tmp_path / "py.csv")
    assert {r.status for r in again} == {"skipped", "failed"}
    assert rows_without_timing(tmp_path / "py.csv") == rows_without_timing(tmp_path / "tool.csv")


def test_denoise_files_refuses_before_running(tmp_path):
    write_wav(tmp_path / "a" / "x.wav", noise(1000, 2, seed=1), 48000)
    write_wav(tmp_path / "b" / "x.wav", noise(1000, 2, seed=2), 48000)
    with pytest.raises(ValueError, match="same output"):
        pelvar.denoise_files([tmp_path / "a", tmp_path / "b"], tmp_path / "out")
    with pytest.raises(ValueError, match="no writer"):
        pelvar.denoise_files(tmp_path / "a", tmp_path / "out", format="m4a")
    with pytest.raises(ValueError, match="csv or .json"):
        pelvar.denoise_files(tmp_path / "a", tmp_path / "out", report=tmp_path / "r.txt")
    assert not (tmp_path / "out").exists()


def test_python_m_pelvar_mirrors_the_tool(tmp_path):
    root = tmp_path / "corpus"
    names = make_corpus(root)
    module = [sys.executable, "-m", "pelvar"]
    single = subprocess.run([*module, root / "talk.wav", tmp_path / "talk.wav", "--strength",
                             "0.3"], capture_output=True, text=True)
    assert single.returncode == 0, single.stderr
    assert read(tmp_path / "talk.wav") == tool_output(root / "talk.wav", tmp_path / "t.wav",
                                                      "--strength", "0.3")
    batch = subprocess.run([*module, "denoise", root, "-o", tmp_path / "out", "--jobs", "2"],
                           capture_output=True, text=True)
    assert batch.returncode == 1 and f"{root / CORRUPT}" in batch.stderr
    assert files_under(tmp_path / "out") == sorted(n for n in names if n != CORRUPT)
    usage = subprocess.run([*module, root, "-o", tmp_path / "o2", "--format", "m4a"],
                           capture_output=True, text=True)
    assert usage.returncode == 2 and "m4a" in usage.stderr


def test_ctrl_c_stops_denoise_files_leaving_only_finished_outputs(tmp_path):
    root, out, report = tmp_path / "many", tmp_path / "out", tmp_path / "report.json"
    names = make_takes(root, 24)
    code = (f"import pelvar; pelvar.denoise_files({str(root)!r}, {str(out)!r}, jobs=2, "
            f"report={str(report)!r})")
    returncode, stopped_after, stderr = signal_mid_batch([sys.executable, "-c", code], out,
                                                         signal.SIGINT)
    assert returncode != 0 and "KeyboardInterrupt" in stderr, stderr
    assert stopped_after < 3.0  # generous: running jobs stop at their next block
    finished = files_under(out)
    assert 0 < len(finished) < len(names) and not [n for n in finished if n.startswith(".")]
    rows = json.loads(report.read_text())
    assert sorted(os.path.basename(row["output"]) for row in rows) == finished
    for name in finished:
        assert read(out / name) == tool_output(root / name, tmp_path / "single.wav"), name


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: pelvar.denoise(np.zeros((2, 48000), np.int16), 48000), ValueError,
         "channel_axis=0"),
        (lambda: pelvar.denoise(np.zeros((100, 2), np.int16), 0), ValueError, "rate"),
        (lambda: pelvar.denoise(np.zeros((100, 2), np.int16), 48000, channel_axis=2), ValueError,
         "channel_axis"),
        (lambda: pelvar.denoise(np.zeros((100, 2), np.int16), 48000, block=0), ValueError,
         "block"),
        (lambda: pelvar.denoise(np.zeros((100, 2), np.uint16), 48000), TypeError, "int16"),
    ],
)
def test_bad_signals_raise(call, error, text):
    with pytest.raises(error, match=text):
        call()


@pytest.mark.parametrize("shape", [(0,), (0, 3), (1, 2), (5, 1)])
def test_empty_and_tiny_signals(shape):
    out = pelvar.denoise(np.ones(shape, np.int16), 22050)
    assert out.shape == shape and out.dtype == np.int16


def test_allow_truncated_and_the_tools_warnings(tmp_path):
    repaired, cut = make_faulty(tmp_path)
    src = tmp_path / cut
    with pytest.raises(OSError, match="truncated"):
        pelvar.denoise_file(src, tmp_path / "strict.wav")
    assert not (tmp_path / "strict.wav").exists()
    with pytest.warns(UserWarning, match="is truncated"):
        result = pelvar.denoise_file(src, tmp_path / "cut-out.wav", allow_truncated=True)
    assert len(result.warnings) == 1
    assert read(tmp_path / "cut-out.wav") == tool_output(src, tmp_path / "t.wav",
                                                          "--allow-truncated")
    with pytest.warns(UserWarning, match="2 samples not a number .* 3 samples beyond"):
        pelvar.denoise_file(tmp_path / repaired, tmp_path / "repaired-out.wav")

    results = pelvar.denoise_files([tmp_path / repaired, src], tmp_path / "out",
                                   allow_truncated=True)
    assert [r.status for r in results] == ["ok", "ok"]
    assert ["not a number" in r.warnings[0] for r in results] == [True, False]
    command = [sys.executable, "-m", "pelvar", str(src), str(tmp_path / "m.wav"),
               "--allow-truncated"]
    printed = subprocess.run(command, capture_output=True, text=True)
    assert printed.returncode == 0, printed.stderr
    assert printed.stderr.startswith(f"pelvar: warning: '{src}' is truncated")
