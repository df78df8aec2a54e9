#!/usr/bin/env python3
"""Batch throughput of `pelvar denoise DIR -o OUT`: audio seconds per wall second and the
speed-up over one job for several --jobs; the Dask path's overhead against the local pool on
the same files; and the memory of one job, measured (peak resident size) on a long file.

    bench/batch_throughput.py --tool build/bin/pelvar              # everything, as in the README
    bench/batch_throughput.py --tool build/bin/pelvar --skip-dask --skip-memory --files 16

Not a test: the figures depend on the machine and on what else runs on it (check `uptime`).
Needs numpy; the Dask part needs python3-distributed and the module (PYTHONPATH=python).
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

RATE = 48000
CHUNK_SECONDS = 60


def usable_cores():
    return len(os.sched_getaffinity(0))


def write_noise_wav(path, seconds, seed):
    """Stereo 16-bit noise with a tone, written a minute at a time (any length fits memory)."""
    rng = np.random.default_rng(seed)
    with wave.open(path, "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(RATE)
        left = int(seconds * RATE)
        start = 0
        while left > 0:
            frames = min(left, CHUNK_SECONDS * RATE)
            t = (start + np.arange(frames)) / RATE
            tone = 4000 * np.sin(2 * np.pi * 330 * t)[:, None]
            block = tone + rng.normal(0, 1200, (frames, 2))
            f.writeframes(np.clip(block, -32768, 32767).astype("<i2").tobytes())
            left -= frames
            start += frames


def timed(command):
    """(wall seconds, processor seconds: user and system) of a command."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def best_of(repeat, run):
    """The shortest of `repeat` runs: on a shared machine the least disturbed one."""
    return min(run() for _ in range(repeat))


def scaling(tool, corpus, scratch, jobs_list, audio_seconds, repeat):
    rows = []
    base = None
    for jobs in jobs_list:
        out = os.path.join(scratch, "out")

        def run():
            shutil.rmtree(out, ignore_errors=True)
            return timed([tool, "denoise", corpus, "-o", out, "--jobs", str(jobs), "-q"])

        wall, cpu = best_of(repeat, run)
        speed = audio_seconds / wall
        base = base or speed
        rows.append((jobs, wall, speed, speed / base))
        # Processor time per audio second stays flat when the jobs do not slow each other
        # down; wall-clock speed-up also needs that many idle cores.
        print(f"  --jobs {jobs:>2}: {wall:6.2f} s, {speed:7.0f} audio s per s, "
              f"x{speed / base:4.2f} over one job, {1000 * cpu / audio_seconds:.2f} ms of "
              f"processor per audio s", flush=True)
    return rows


def dask_overhead(corpus, scratch, workers, audio_seconds, repeat):
    """Runs on the local pool and on the cluster in turns, so that a change in the machine's
    load touches both alike; the median of the pairs' ratios is the overhead."""
    import pelvar
    from dask.distributed import Client, LocalCluster

    out = os.path.join(scratch, "out")

    def run(**where):
        shutil.rmtree(out, ignore_errors=True)
        start = time.perf_counter()
        results = pelvar.denoise_files([corpus], out, **where)
        assert all(r.status == "ok" for r in results)
        return time.perf_counter() - start

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(lambda: __import__("pelvar").files._c() and None)  # load the library first
        pairs = [(run(jobs=workers), run(client=client)) for _ in range(repeat)]
    ratios = sorted(on_cluster / local for local, on_cluster in pairs)
    median = ratios[len(ratios) // 2]
    local_wall = min(local for local, _ in pairs)
    dask_wall = min(on_cluster for _, on_cluster in pairs)
    print(f"  {workers} workers: local pool best {local_wall:.2f} s "
          f"({audio_seconds / local_wall:.0f} audio s per s), Dask best {dask_wall:.2f} s "
          f"({audio_seconds / dask_wall:.0f}); Dask / local in {repeat} alternating pairs: "
          f"median {ratios[len(ratios) // 2]:.3f}, range {ratios[0]:.3f} to {ratios[-1]:.3f} "
          f"(overhead {100 * (median - 1):+.1f} %)", flush=True)
    return local_wall, dask_wall, median


def peak_kib(command):
    """Peak resident size of a command, from GNU time."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], check=True,
                            capture_output=True, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def memory(tool, scratch, hours):
    folder = os.path.join(scratch, "long")
    os.makedirs(folder)
    long_file = os.path.join(folder, "long.wav")
    print(f"  writing a {hours} h stereo 48 kHz file...", flush=True)
    write_noise_wav(long_file, hours * 3600, seed=99)
    short_folder = os.path.join(scratch, "short")
    os.makedirs(short_folder)
    write_noise_wav(os.path.join(short_folder, "short.wav"), 30, seed=98)
    out = os.path.join(scratch, "mem-out")
    figures = {}
    for name, folder_path, jobs in (("30 s, 1 job", short_folder, 1),
                                    (f"{hours} h, 1 job", folder, 1)):
        shutil.rmtree(out, ignore_errors=True)
        figures[name] = peak_kib([tool, "denoise", folder_path, "-o", out, "--jobs", str(jobs),
                                  "-q"])
        print(f"  {name}: peak resident {figures[name] / 1024:.1f} MiB", flush=True)
    # Four jobs at once on four long files (hard links of one): what each added job costs.
    for i in range(1, 4):
        os.link(long_file, os.path.join(folder, f"long{i}.wav"))
    shutil.rmtree(out, ignore_errors=True)
    four = peak_kib([tool, "denoise", folder, "-o", out, "--jobs", "4", "-q"])
    shutil.rmtree(out, ignore_errors=True)
    per_job = (four - figures[f"{hours} h, 1 job"]) / 3
    print(f"  {hours} h, 4 jobs: peak resident {four / 1024:.1f} MiB, "
          f"{per_job / 1024:.1f} MiB per added job", flush=True)
    return figures, four, per_job


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--files", type=int, default=64)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--jobs", default="1,2,4,8,all",
                        help="comma-separated --jobs values; 'all' is every usable core")
    parser.add_argument("--repeat", type=int, default=3, help="runs per figure (best is kept)")
    parser.add_argument("--dask-workers", type=int, default=4)
    parser.add_argument("--skip-dask", action="store_true")
    parser.add_argument("--skip-memory", action="store_true")
    parser.add_argument("--long-hours", type=int, default=2)
    parser.add_argument("--scratch", help="folder for the files (default: the system's temporary "
                        "folder; a tmpfs such as /dev/shm takes the disk out of the figures)")
    args = parser.parse_args()

    cores = usable_cores()
    jobs_list = []
    for item in args.jobs.split(","):
        value = cores if item == "all" else int(item)
        if value <= cores and value not in jobs_list:
            jobs_list.append(value)
    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    print(f"cores usable: {cores}; load average before: {' '.join(load)}")

    scratch = tempfile.mkdtemp(prefix="pelvar-bench-", dir=args.scratch)
    try:
        corpus = os.path.join(scratch, "corpus")
        os.makedirs(corpus)
        for i in range(args.files):
            write_noise_wav(os.path.join(corpus, f"take{i:03d}.wav"), args.seconds, seed=i)
        audio_seconds = args.files * args.seconds
        print(f"{args.files} files of {args.seconds:g} s stereo 48 kHz "
              f"({audio_seconds / 60:.0f} min of audio), best of {args.repeat}:")
        scaling(args.tool, corpus, scratch, jobs_list, audio_seconds, args.repeat)
        if not args.skip_dask:
            workers = min(args.dask_workers, cores)
            print("Dask (LocalCluster, worker processes) against the local pool of threads:")
            dask_overhead(corpus, scratch, workers, audio_seconds, args.repeat)
        shutil.rmtree(corpus)
        if not args.skip_memory:
            print("Memory per job:")
            memory(args.tool, scratch, args.long_hours)
        with open("/proc/loadavg") as f:
            print(f"load average after: {' '.join(f.read().split()[:3])}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
