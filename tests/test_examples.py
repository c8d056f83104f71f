"""The quick-start example and the README's usage section run as shown."""

import re
import subprocess
import sys
from pathlib import Path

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


def test_readme_usage_runs(monkeypatch):
    monkeypatch.chdir(ROOT)
    block = re.search(r"```python\n(.*?)```", (ROOT / "README.md").read_text(), re.S).group(1)
    namespace = {}
    exec(compile(block, "README.md", "exec"), namespace)
    state = namespace["state"]
    assert abs(state.pressure - 5e6) < 1e-3 * 5e6
    assert str(state).endswith("x = [0.900000, 0.100000]")
