"""Running a reproducer in a fresh interpreter, so that a crash or a hang fails one test with the
child's exit status and output instead of ending the whole run."""

import os
import subprocess
import sys
import textwrap


def environment(preload):
    env = dict(os.environ, PYTHONFAULTHANDLER="1")
    if preload is not None:
        env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD", ""), str(preload)]))
    return env


def run_isolated(code, timeout=60.0, cwd=None, memory_limit=None, preload=None):
    """Runs `code` with the current interpreter; returns its standard output, failing on a non-zero
    exit (a signal shows as a negative status) or on the timeout. `memory_limit` bounds the child's
    address space in bytes (not under AddressSanitizer, which reserves terabytes of it); `preload`
    is a shared library loaded into the child after those already preloaded."""
    code = textwrap.dedent(code)
    if memory_limit is not None and not os.environ.get("OZRA_SANITIZED"):
        code = f"import resource\nresource.setrlimit(resource.RLIMIT_AS, ({memory_limit}, {memory_limit}))\n" + code
    try:
        result = subprocess.run(
            [sys.executable, "-c", code],
            capture_output=True,
            text=True,
            timeout=timeout,
            cwd=cwd,
            env=environment(preload),
        )
    except subprocess.TimeoutExpired as expired:
        raise AssertionError(f"no answer within {timeout} s\n{expired.stderr or ''}") from None
    assert result.returncode == 0, f"exit status {result.returncode}\n{result.stdout}\n{result.stderr}"
    return result.stdout
