"""`pelvar denoise IN... -o DIR`: outputs identical to single-file runs for any --jobs, mirrored
paths, the report, resuming, refusals before anything runs, a failing file in the middle, and
a real SIGINT/SIGTERM in the middle of a batch."""

import csv
import json
import os
import signal

import pytest

from corpus import CORRUPT, files_under, make_corpus, make_faulty, make_takes, noise, run_tool
from corpus import signal_mid_batch, tool, tool_output, write_wav


@pytest.fixture
def corpus(tmp_path):
    root = tmp_path / "corpus"
    names = make_corpus(root)
    return root, names


def expected_outputs(root, names, scratch, *options):
    """Each good file of the corpus through `pelvar denoise IN OUT` on its own."""
    expected = {}
    for name in names:
        if name == CORRUPT:
            continue
        expected[name] = tool_output(root / name, scratch / name.replace("/", "_"), *options)
    return expected


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_batch_equals_single_file_runs_for_any_jobs(corpus, tmp_path):
    root, names = corpus
    expected = expected_outputs(root, names, tmp_path, "--strength", "0.8", "--mode", "1")
    for jobs in (1, 8):
        out = tmp_path / f"out{jobs}"
        report = tmp_path / f"report{jobs}.csv"
        result = run_tool("denoise", root, "-o", out, "--jobs", jobs, "--strength", "0.8",
                          "--mode", "1", "--report", report)
        assert result.returncode == 1, result.stderr  # the corrupt file failed
        # One line for the failing file, naming it; then the summary.
        lines = result.stderr.splitlines()
        assert [line for line in lines if "broken" in line] == [
            line for line in lines if line.startswith(f"pelvar: {root / CORRUPT}: ")]
        assert len([line for line in lines if "broken" in line]) == 1
        assert "1 other file ignored" in lines[-1]
        # Mirrored paths, nothing else (no temporary files, nothing for the corrupt one).
        assert files_under(out) == sorted(expected)
        for name, data in expected.items():
            assert read(out / name) == data, name

        with open(report) as f:
            rows = {os.path.relpath(row["input"], root): row for row in csv.DictReader(f)}
        assert sorted(rows) == names
        assert rows[CORRUPT]["status"] == "failed" and rows[CORRUPT]["message"]
        surround = rows["field/deep/surround.wav"]
        assert surround["status"] == "ok" and surround["output"] == str(
            out / "field/deep/surround.wav")
        assert (surround["rate_hz"], surround["channels"]) == ("44100", "6")
        assert float(surround["duration_seconds"]) == pytest.approx(1.0)
        assert float(surround["processing_seconds"]) > 0


def test_skip_existing_resumes_and_format_renames(corpus, tmp_path):
    root, names = corpus
    out = tmp_path / "out"
    os.makedirs(out / "field")
    (out / "field" / "mono22k.flac").write_bytes(b"left from an earlier run")
    report = tmp_path / "report.json"
    result = run_tool("denoise", root, "-o", out, "--format", "flac", "--skip-existing",
                      "--report", report, "-q")
    assert result.returncode == 1
    assert read(out / "field" / "mono22k.flac") == b"left from an earlier run"
    rows = {os.path.relpath(row["input"], root): row for row in json.loads(report.read_text())}
    assert rows["field/mono22k.wav"]["status"] == "skipped"
    assert rows["talk.wav"]["status"] == "ok" and rows["talk.wav"]["output"].endswith("talk.flac")
    assert read(out / "talk.flac") == tool_output(root / "talk.wav", tmp_path / "single.flac")
    assert rows[CORRUPT]["status"] == "failed" and rows[CORRUPT]["duration_seconds"] is None


@pytest.mark.parametrize("case", ["same output", "two folders", "output is input", "format",
                                  "report", "jobs", "batch option alone", "no input"])
def test_refusals_come_before_anything_runs(case, tmp_path):
    a, b = tmp_path / "a", tmp_path / "b"
    for folder in (a, b):
        write_wav(folder / "x.wav", noise(4000, 2, seed=1), 48000)
    write_wav(a / "x.aiff", noise(4000, 2, seed=2), 48000)
    out = tmp_path / "out"
    args = {
        "same output": [a, "-o", out, "--format", "wav"],  # x.wav and x.aiff
        "two folders": [a / "x.wav", b, "-o", out],
        "output is input": [a / "x.wav", "-o", a],
        "format": [a, "-o", out, "--format", "m4a"],
        "report": [a, "-o", out, "--report", tmp_path / "r.txt"],
        "jobs": [a, "-o", out, "--jobs", "0"],
        "batch option alone": [a / "x.wav", out / "y.wav", "--jobs", "2"],
        "no input": ["-o", out],
    }[case]
    result = run_tool("denoise", *args)
    assert result.returncode == 2, result.stderr
    assert result.stderr.startswith("pelvar: ")
    if case in ("same output", "two folders"):
        assert "x.wav" in result.stderr and "same output" in result.stderr
        # The refused pairs are listed one per indented line.
        assert any(line.startswith("  ") and "x.wav" in line
                   for line in result.stderr.splitlines()[1:])
    assert not out.exists()
    assert files_under(a) == ["x.aiff", "x.wav"]


def test_listed_names_are_escaped(tmp_path):
    """Control characters of a file name stay escaped inside a refusal's list."""
    name = "\x1b]0;title\x07x"
    for extension in ("wav", "aiff"):
        write_wav(tmp_path / "in" / f"{name}.{extension}", noise(400, 2, seed=3), 48000)
    result = run_tool("denoise", tmp_path / "in", "-o", tmp_path / "out", "--format", "wav")
    assert result.returncode == 2
    assert "\x1b" not in result.stderr and "\x07" not in result.stderr
    assert "\\x1B]0;title\\x07x.wav" in result.stderr


def test_output_folder_inside_an_input_folder_is_not_searched(corpus):
    root, names = corpus
    out = root / "clean"
    for _ in range(2):
        result = run_tool("denoise", root, "-o", out, "-q")
        assert result.returncode == 1
    assert files_under(out) == sorted(n for n in names if n != CORRUPT)


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_stops_the_batch_leaving_only_finished_outputs(signal_number, tmp_path):
    root, out, report = tmp_path / "many", tmp_path / "out", tmp_path / "report.csv"
    names = make_takes(root, 24)
    returncode, stopped_after, stderr = signal_mid_batch(
        [tool(), "denoise", root, "-o", out, "--jobs", "2", "--report", report, "-q"], out,
        signal_number)
    assert returncode == -signal_number, stderr
    # Generous for a loaded machine: jobs check the flag after every block of a few ms.
    assert stopped_after < 3.0

    finished = files_under(out)
    assert 0 < len(finished) < len(names), finished
    assert not [name for name in finished if name.startswith(".")]  # no temporary files
    with open(report) as f:
        rows = list(csv.DictReader(f))
    assert sorted(os.path.basename(row["output"]) for row in rows) == finished
    assert all(row["status"] == "ok" for row in rows)
    for name in finished:
        assert read(out / name) == tool_output(root / name, tmp_path / "single.wav"), name


def test_every_pair_gets_the_single_form_checks(tmp_path):
    """An output that is its input (a hard link), a FIFO or a folder fails that file only; the
    input is untouched and the other files are written."""
    root, out = tmp_path / "in", tmp_path / "out"
    for name in ("linked.wav", "fifo.wav", "folder.wav", "good.wav"):
        write_wav(root / name, noise(4410, 2, seed=len(name)), 44100)
    os.makedirs(out / "folder.wav")
    os.link(root / "linked.wav", out / "linked.wav")
    os.mkfifo(out / "fifo.wav")
    original = read(root / "linked.wav")
    report = tmp_path / "report.json"
    result = run_tool("denoise", root, "-o", out, "-q", "--report", report)
    assert result.returncode == 1, result.stderr
    rows = {os.path.basename(row["input"]): row for row in json.loads(report.read_text())}
    assert rows["good.wav"]["status"] == "ok"
    assert "same file" in rows["linked.wav"]["message"]
    assert "FIFO" in rows["fifo.wav"]["message"]
    assert "directory" in rows["folder.wav"]["message"]
    assert read(root / "linked.wav") == original
    assert os.path.isdir(out / "folder.wav")


def test_warnings_once_per_file_with_its_path_in_front(tmp_path):
    root = tmp_path / "in"
    repaired, cut = make_faulty(root)
    refused = run_tool("denoise", root, "-o", tmp_path / "strict", "-q")
    assert refused.returncode == 1
    assert f"pelvar: {root / cut}: is truncated" in refused.stderr
    assert not (tmp_path / "strict" / cut).exists()

    out = tmp_path / "out"
    result = run_tool("denoise", root, "-o", out, "-q", "--allow-truncated", "--jobs", "2")
    assert result.returncode == 0, result.stderr
    warnings = [line for line in result.stderr.splitlines() if "warning" in line]
    assert sorted(warnings) == sorted([
        f"pelvar: warning: {root / cut}: is truncated: its header declares 19200 bytes of audio"
        " data beyond the end of the file; written as far as it goes",
        f"pelvar: warning: {root / repaired}: 2 samples not a number (NaN or infinite) were"
        " replaced by 0, 3 samples beyond full scale were clipped",
    ])
    for name in (repaired, cut):
        assert read(out / name) == tool_output(root / name, tmp_path / name, "--allow-truncated")
