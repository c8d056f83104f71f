"""The examples and the README's usage section run as shown."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


def test_quickstart_shows_the_stable_root_switching_from_liquid_to_vapour():
    out = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "quickstart.py")], check=True, capture_output=True, text=True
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
        ("viscosity.py", r"parameters \(illustrative\): \[0\.075, 0\.056, 0\.34, 0\.0, 1\.0, 0\.0\]"),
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


def test_readme_usage_runs(monkeypatch):
    monkeypatch.chdir(ROOT)
    block = re.search(r"```python\n(.*?)```", (ROOT / "README.md").read_text(), re.S).group(1)
    namespace = {}
    exec(compile(block, "README.md", "exec"), namespace)
    state = namespace["state"]
    assert abs(state.pressure - 5e6) < 1e-3 * 5e6
    assert str(state).endswith("x = [0.900000, 0.100000]")
    result = namespace["result"]
    assert result.dg < -0.1 and result.state.composition[0] > 0.8  # the liquid splits off a methane-rich vapour
    assert 1e-6 < namespace["viscosity"] < 1e-3
