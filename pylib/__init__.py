"""What the tests, the maintainer's scripts and the benchmark share, imported
as the package pylib from the top of the source tree: the tests have it on
PYTHONPATH from CTest; the scripts and the benchmark run as modules from the
top (python3 -m scripts.run_docs, python3 -m bench.measure)."""
