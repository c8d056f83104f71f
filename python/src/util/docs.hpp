#pragma once

// Docstring pieces shared by the classes' methods.

#define OZRA_RETURNS_FLOAT "Returns\n-------\nfloat\n"
#define OZRA_RETURNS_ARRAY "Returns\n-------\nnumpy.ndarray[float]\n    One value per component.\n"
