"""The derivative engine's C++ checks (tests/native/engine_test.cpp, doctest): a model written only as
its F (van der Waals) through the whole engine, and the tuned cubic and CPA paths (mixing rule, F and
its first derivatives, the closed-form composition Hessian and temperature derivatives) against the
engine on random states."""

from native_programs import run_native


def test_engine_checks_pass(tmp_path):
    out = run_native("engine_test", tmp_path)
    assert "Status: SUCCESS!" in out
