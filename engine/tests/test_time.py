"""A bound on a wait, longer on a machine busy with other work: make test measures how busy the
machine is as the tests begin and sets MURLEX_TEST_TIME_SCALE (scripts/run-tests)."""
import os


def scaled(seconds):
    try:
        factor = max(1.0, float(os.environ.get("MURLEX_TEST_TIME_SCALE", "1")))
    except ValueError:
        factor = 1.0
    return seconds * factor
