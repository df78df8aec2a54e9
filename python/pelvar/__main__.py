"""`python -m pelvar`: the tool's denoise command from Python.

    python -m pelvar IN OUT [--strength S] [--mode M] [--schedule FILE] [--spectrogram PNG]
                     [--allow-truncated]
    python -m pelvar IN... -o DIR [--jobs N] [--format EXT] [--skip-existing] [--report FILE]
                     [--scheduler ADDRESS]

The same options as `pelvar denoise`, the same files, the same exit statuses (0 done, 1 a file
failed, 2 bad usage); --scheduler sends a batch's files to a Dask cluster.
"""

import argparse
import sys

import warnings

from . import MODES, files


def _parser():
    parser = argparse.ArgumentParser(
        prog="python -m pelvar",
        description="Reduces the noise in audio files, as `pelvar denoise` does.",
    )
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="IN OUT, or with -o any number of input files and folders")
    parser.add_argument("--strength", type=float, default=0.5)
    parser.add_argument("--mode", type=int, default=0, choices=MODES)
    parser.add_argument("--schedule", metavar="FILE")
    parser.add_argument("--block", type=int, default=files.DEFAULT_BLOCK)
    parser.add_argument("--spectrogram", metavar="PNG", help="single file only")
    parser.add_argument("--allow-truncated", action="store_true",
                        help="write what decodes from an input shorter than its header says")
    parser.add_argument("-o", "--output-dir", metavar="DIR")
    parser.add_argument("--jobs", type=int)
    parser.add_argument("--format", metavar="EXT")
    parser.add_argument("--skip-existing", action="store_true")
    parser.add_argument("--report", metavar="FILE")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run a batch on the Dask cluster of this scheduler")
    parser.add_argument("-q", "--quiet", action="store_true")
    return parser


def _batch(args):
    client = None
    if args.scheduler:
        from dask.distributed import Client

        client = Client(args.scheduler)
    try:
        results = files.denoise_files(
            args.paths, args.output_dir, client=client, jobs=args.jobs,
            skip_existing=args.skip_existing, format=args.format, strength=args.strength,
            mode=args.mode, schedule=args.schedule, block=args.block, report=args.report,
            allow_truncated=args.allow_truncated,
        )
    finally:
        if client is not None:
            client.close()
    failed = [result for result in results if result.status == "failed"]
    for result in results:
        for text in result.warnings:
            print(f"pelvar: warning: {result.input}: {text}", file=sys.stderr)
    for result in failed:
        print(f"pelvar: {result.input}: {result.message}", file=sys.stderr)
    if not args.quiet:
        counts = {status: sum(r.status == status for r in results)
                  for status in ("ok", "skipped", "failed")}
        print(f"pelvar: {len(results)} files: {counts['ok']} denoised, {counts['skipped']} "
              f"skipped, {counts['failed']} failed", file=sys.stderr)
    return 1 if failed else 0


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    if argv[:1] == ["denoise"]:  # the tool's spelling works too
        argv = argv[1:]
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        if args.output_dir is not None:
            if args.spectrogram:
                parser.error("--spectrogram takes one file: not with -o")
            return _batch(args)
        if len(args.paths) != 2:
            parser.error("give IN OUT, or inputs with -o DIR")
        if args.jobs or args.format or args.skip_existing or args.report or args.scheduler:
            parser.error("--jobs, --format, --skip-existing, --report and --scheduler need -o")
        with warnings.catch_warnings(record=True) as found:
            warnings.simplefilter("always")
            files.denoise_file(args.paths[0], args.paths[1], args.strength, args.mode,
                               args.schedule, spectrogram=args.spectrogram, block=args.block,
                               allow_truncated=args.allow_truncated)
        for warning in found:
            text = str(warning.message)
            text = text[len("pelvar: "):] if text.startswith("pelvar: ") else text
            print(f"pelvar: warning: {text}", file=sys.stderr)
        return 0
    except ValueError as error:
        print(error, file=sys.stderr)
        return 2
    except OSError as error:
        print(error, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
