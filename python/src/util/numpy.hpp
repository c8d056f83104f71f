#pragma once

// The NumPy C API for the translation units that use it: one table of function pointers, loaded by
// `import_numpy` (util/convert.cpp, which includes this header with OZRA_NUMPY_IMPORT defined).

#include "util/ref.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL ozra_numpy_api
#ifndef OZRA_NUMPY_IMPORT
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>
