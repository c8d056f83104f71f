// The C++ unit tests of the core (doctest); tests/test_native.py builds and runs them under pytest.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>
