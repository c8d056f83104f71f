/*
 * Shared NumPy-style docstring text, written as string-literal macros that the classes' method
 * tables join to their own literals by adjacent-literal concatenation at compile time. The two
 * JSON macros take OPTIONS and CLASS, which must themselves be string literals, and splice them
 * into the "Model options" and "Returns" sections. The first line of each JSON docstring, ending
 * in "--" and a blank line, follows the CPython convention that exposes it as the method's text
 * signature rather than as docstring text.
 */
#pragma once

// Docstring pieces shared by the classes' methods.

#define OZRA_RETURNS_FLOAT "Returns\n-------\nfloat\n"
// Meant for methods that return one value per component, so callers can index the result by
// component order.
#define OZRA_RETURNS_ARRAY "Returns\n-------\nnumpy.ndarray[float]\n    One value per component.\n"

/// The docstrings of `from_json` and `from_multiple_jsons`, with the model's option list and class.
#define OZRA_FROM_JSON_DOC(OPTIONS, CLASS)                                                                 \
    "from_json(names, ppath, bpath = None, **opt)\n--\n\n"                                                 \
    "Initialize parameters from JSON files.\n\n"                                                          \
    "Parameters\n----------\n"                                                                            \
    "names : list[str]\n    Component names, in component order.\n"                                       \
    "ppath : str\n    Path of the JSON file of pure records.\n"                                            \
    "bpath : str, optional\n    Path of the JSON file of binary records.\n"                                \
    "opt : keyword arguments\n    Model options:\n" OPTIONS "\n"                                          \
    "Returns\n-------\n" CLASS "\n"
// The second signature line comes after the "--" block, so it stays in the visible docstring as a
// keyword-form example. Only the first line becomes the text signature.
#define OZRA_FROM_MULTIPLE_JSONS_DOC(OPTIONS, CLASS)                                                       \
    "from_multiple_jsons(sets, ppaths, bpaths = None, opt = None)\n--\n\n"                                  \
    "from_multiple_jsons(sets = [names1, names2, ...], ppaths = [ppath1, ppath2, ...], bpaths = None, opt = None)\n\n" \
    "Initialize parameters from several JSON files.\n\n"                                                  \
    "Parameters\n----------\n"                                                                            \
    "sets : list[list[str]]\n    Sets of component names; components are ordered set after set.\n"        \
    "ppaths : list[str]\n    One path of a pure-record file per set.\n"                                   \
    "bpaths : list[str], optional\n"                                                                      \
    "    None for no binary records, one path for all sets (pairs across sets are found), or one\n"      \
    "    path per set. If its size is different from sets, an error is raised.\n"                        \
    "opt : dict, optional\n    Model options:\n" OPTIONS "\n"                                             \
    "Returns\n-------\n" CLASS "\n"
