"""The examples and the README's code run as shown, from an empty folder: the parameter files they read
come from the installed package (ozra_data), so they run wherever ozra is installed."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
# Scripts that draw figures and start Dask clusters, in subprocesses: seconds each.
pytestmark = pytest.mark.slow


def test_quickstart_shows_the_stable_root_switching_from_liquid_to_vapour(tmp_path):
    out = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "quickstart.py")], check=True, capture_output=True, text=True,
        cwd=tmp_path,
    ).stdout
    phases = re.findall(r"^\s+(\d+)\s+\S+\s+\S+\s+(liquid|vapour)$", out, re.M)
    temperatures = [int(t) for t, _ in phases]
    assert temperatures == list(range(280, 421, 20))
    labels = [phase for _, phase in phases]
    switch = labels.index("vapour")
    assert set(labels[:switch]) == {"liquid"} and set(labels[switch:]) == {"vapour"}
    # water boils near 373 K at 1 bar
    assert temperatures[switch - 1] < 373 < temperatures[switch]
    assert "x = [0.850000, 0.060000, 0.030000, 0.030000, 0.030000]" in out


@pytest.mark.parametrize(
    "example, expected",
    [
        ("stability.py", r"methane \+ n-hexane at 300 K and 50 bar: unstable for 0\.2\d\d <= z_methane <= 0\.98\d"),
        # the bundled record: n-hexane at 1 bar, liquid at 320 K near 0.24 mPa s, vapour at 390 K near 8.2 uPa s
        ("viscosity.py", r"P = 1 bar: 250 K \S+ mPa s, 320 K 0\.2\d* mPa s, 390 K 0\.00[89]\d* mPa s"
                         r"(?s:.*)parameters \(n-hexane, pr78, bundled\)"),
        ("binary_diagrams.py", r"carbon dioxide \+ propane at 330 K: \d+ points, critical point at x = 0\.5\d{5}, "
                               r"T = 330\.00 K"),
    ],
)
def test_picture_examples_write_their_figure(example, expected, tmp_path):
    figure = tmp_path / "figure.png"
    out = subprocess.run(
        [sys.executable, str(ROOT / "examples" / example), str(figure)],
        check=True,
        capture_output=True,
        text=True,
        cwd=tmp_path,
        env=os.environ | {"MPLBACKEND": "Agg"},
    ).stdout
    assert re.search(expected, out)
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and figure.stat().st_size > 10_000


def test_caloric_example_writes_both_figures(tmp_path):
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "caloric.py"), str(tmp_path)], check=True,
                         capture_output=True, text=True, cwd=tmp_path, env=os.environ | {"MPLBACKEND": "Agg"}).stdout
    jt, w = map(float, re.search(r"Joule-Thomson (\S+) K/MPa, speed of sound (\S+) m/s", out).groups())
    assert 3.0 < jt < 7.0 and 350.0 < w < 450.0  # a methane-rich gas at 300 K and 50 bar
    cp = float(re.search(r"cp (\S+) J/\(mol K\)", out).group(1))
    assert 55.0 < cp < 80.0
    for name in ("caloric_gas.png", "caloric_water.png"):
        figure = tmp_path / name
        assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and figure.stat().st_size > 10_000


def test_processes_example_writes_both_figures(tmp_path):
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "processes.py"), str(tmp_path)], check=True,
                         capture_output=True, text=True, cwd=tmp_path, env=os.environ | {"MPLBACKEND": "Agg"}).stdout
    # the condensate cools through the valve and ends with liquid; the compression heats the gas
    t_out, vapour = map(float, re.search(r"1\.0 MPa, (\S+) K, vapour fraction (\S+)", out).groups())
    assert 300.0 < t_out < 380.0 and 0.5 < vapour < 1.0
    t_hot, work = map(float, re.search(r"15 MPa, (\S+) K, work (\S+) kJ/mol", out).groups())
    assert 380.0 < t_hot < 480.0 and 2.0 < work < 8.0
    for name in ("processes_expansion.png", "processes_compression.png"):
        figure = tmp_path / name
        assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and figure.stat().st_size > 10_000


def test_readme_code_runs(monkeypatch, tmp_path):
    # Every python block of the README, in order and in one namespace (each builds on the ones before),
    # from an empty folder, where a path relative to the source tree would fail.
    monkeypatch.chdir(tmp_path)
    readme = (ROOT / "README.md").read_text()
    namespace = {}
    for block in re.findall(r"```python\n(.*?)```", readme, re.S):
        exec(compile(block, "README.md", "exec"), namespace)
    state = namespace["state"]
    assert abs(state.pressure - 5e6) < 1e-3 * 5e6
    assert str(state).endswith("x = [0.900000, 0.100000]")
    result = namespace["result"]
    assert result.dg < -0.1 and result.state.composition[0] > 0.8  # the liquid splits off a methane-rich vapour
    assert 1e-6 < namespace["viscosity"] < 1e-3
    flash, bubble = namespace["flash"], namespace["bubble"]
    assert len(flash.phases) == 2 and flash.phases[0].composition[0] > 0.5  # a methane-rich vapour
    assert bubble.phases[0].pressure > 3e6  # the liquid at 3 MPa lies below its bubble point
    # The record that the README shows is the one its code prints.
    shown = re.search(r"^water\.to_dict\(\) +# [^{]*(\{.*?\})$", readme, re.M | re.S).group(1)
    assert " ".join(line.strip(" #") for line in shown.splitlines()) == repr(namespace["water"].to_dict())


DASK_GRID = ROOT / "examples" / "dask_grid.py"


def run_dask_grid(tmp_path, *options):
    png = tmp_path / "grid.png"
    command = [sys.executable, str(DASK_GRID), "--temperatures", "7", "--pressures", "5", "--output", str(png), *options]
    out = subprocess.run(command, check=True, capture_output=True, text=True, timeout=300, cwd=tmp_path).stdout
    return out, png


def test_dask_grid_on_a_local_cluster_of_two_workers_equals_the_serial_grid(tmp_path):
    out, png = run_dask_grid(tmp_path, "--workers", "2")
    assert "7 x 5 grid of stable states" in out and "on 2 Dask workers" in out
    assert "the grid from the cluster equals the serial grid bit for bit" in out
    # the small grid reaches both sides of the two-root region
    assert re.search(r"vapour [1-9]", out) and re.search(r"liquid [1-9]", out)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_dask_grid_runs_on_an_existing_cluster(tmp_path):
    from dask.distributed import LocalCluster

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        out, _ = run_dask_grid(tmp_path, "--scheduler", cluster.scheduler_address)
    assert "on 2 Dask workers" in out and "bit for bit" in out


def test_phase_map_draws_both_maps(tmp_path):
    out = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "phase_map.py"), str(tmp_path), "--points", "12"],
        check=True, capture_output=True, text=True, cwd=tmp_path, env=os.environ | {"MPLBACKEND": "Agg"}, timeout=300,
    ).stdout
    condensate = re.search(r"^gas condensate: 1 phase at (\d+) points, 2 phases at (\d+) points; 0 failed", out, re.M)
    assert condensate and int(condensate[1]) > 0 and int(condensate[2]) > 0
    assert re.search(r"^gas condensate envelope: \d+ points; critical point T = [\d.]+ K, P = [\d.]+ MPa; "
                     r"cricondenbar [\d.]+ MPa at [\d.]+ K; cricondentherm [\d.]+ K at [\d.]+ MPa$", out, re.M)
    water = re.search(r"^water \+ n-hexane \+ methane: .*2 phases at (\d+) points, 3 phases at (\d+) points; 0 failed",
                      out, re.M)
    assert water and int(water[1]) > 0 and int(water[2]) > 0
    for name in ("phase_map_condensate.png", "phase_map_water_hexane_methane.png"):
        figure = tmp_path / name
        assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and figure.stat().st_size > 10_000
