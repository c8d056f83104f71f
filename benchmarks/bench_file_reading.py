"""Time to read a large pure-record parameter file: ozra's CubicParameters.from_json next to Python's
json.load of the same file.

Writes a file of N pure records (default 10^6, about 70 MB) in a temporary directory, then times, in
one run and alternately, json.load of the file and from_json asking for three of its components (every
element is read and checked either way). Prints the medians and their ratio.

    python benchmarks/bench_file_reading.py            # 10^6 records, 5 repeats
    python benchmarks/bench_file_reading.py --records 200000 --repeat 3
"""

import argparse
import json
import os
import statistics
import tempfile
import time


def write_file(path, n):
    with open(path, "w", encoding="utf-8") as f:
        f.write("[\n")
        for i in range(n):
            record = {
                "name": f"component-{i:07d}",
                "molar_weight": 10.0 + i * 1e-3,
                "tc": 150.0 + (i % 500),
                "pc": 1.0e6 + 37.0 * i,
                "w": (i % 97) / 100.0,
            }
            f.write(json.dumps(record) + (",\n" if i + 1 < n else "\n"))
        f.write("]\n")


def median_time(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--records", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    from ozra.cubic import CubicParameters

    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "pure.json")
        write_file(path, args.records)
        size = os.path.getsize(path)
        names = [f"component-{i:07d}" for i in (0, args.records // 2, args.records - 1)]

        def load_json():
            with open(path, encoding="utf-8") as f:
                json.load(f)

        def load_ozra():
            CubicParameters.from_json(names, path, cubic_model="pr78")

        load_json(), load_ozra()  # warm the page cache
        json_times, ozra_times = [], []
        for _ in range(args.repeat):
            json_times.append(median_time(load_json, 1))
            ozra_times.append(median_time(load_ozra, 1))
        json_median, ozra_median = statistics.median(json_times), statistics.median(ozra_times)

    print(f"{args.records} records, {size / 1e6:.1f} MB, median of {args.repeat} alternating runs")
    print(f"{'reader':<28} {'median [s]':>10} {'ratio':>7}")
    print(f"{'json.load':<28} {json_median:>10.3f} {1.0:>7.2f}")
    print(f"{'CubicParameters.from_json':<28} {ozra_median:>10.3f} {ozra_median / json_median:>7.2f}")


if __name__ == "__main__":
    main()
