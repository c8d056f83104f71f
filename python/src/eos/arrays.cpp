// EquationOfState methods over arrays of points: temperatures and densities (or pressures) of any
// shape, broadcast together with the compositions, one per point along the last axis of x (or one
// for all). Each point is evaluated by the same core operation as the scalar method of the same
// name, so the results equal the scalar results bit for bit; the densities at (T, P) follow the
// previous point's root, and equal the scalar solve's to its convergence. Large batches run without
// the interpreter lock.
#include "util/numpy.hpp"

#include <algorithm>
#include <expected>
#include <limits>
#include <optional>
#include <array>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "eos/model_methods.hpp"
#include "objects.hpp"
#include "properties.hpp"
#include "state/batch_density.hpp"
#include "state/caloric.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/docs.hpp"
#include "util/interruptible.hpp"
#include "util/keywords.hpp"

namespace ozra::py {
namespace {

/// Points evaluated from which the batch runs without the interpreter lock (with mixtures this is
/// reached sooner: the count weighs each point by its number of components).
constexpr npy_intp unlocked_from = 2048;

/// One operand of a batch: a float64 array (aligned, native byte order) and its strides in bytes,
/// aligned to the batch's shape (0 along the axes it is broadcast over).
struct Operand {
    Ref array;
    const char* data = nullptr;
    std::array<npy_intp, NPY_MAXDIMS> strides{};
};

/// The batch's shape and operands t, second (d or P) and x, whose last axis holds the components.
struct Batch {
    int ndim = 0;
    std::array<npy_intp, NPY_MAXDIMS> shape{};
    npy_intp size = 1;
    Operand t, second, x;
    npy_intp x_stride = 0;  // between components
    std::size_t components = 0;
};

/// The parameters of a batch, t, the second operand and x, then its others; the most any batch has.
constexpr std::size_t max_parameters = 8;

/// Any object NumPy converts to float64 (numbers, sequences, arrays), as an aligned array. None and
/// text are refused with the scalar methods' errors (NumPy would read None as NaN and parse text),
/// and masked arrays, whose mask would be dropped.
Ref to_float_array(PyObject* object, const char* name) {
    if (object == Py_None || PyUnicode_Check(object) || PyBytes_Check(object)) return to_double(object, name), Ref();
    if (!not_masked(object, name)) return {};
    Ref array = Ref::steal(PyArray_FROMANY(object, NPY_DOUBLE, 0, 0, NPY_ARRAY_ALIGNED | NPY_ARRAY_NOTSWAPPED));
    if (!array) prefix_argument_error(name);
    return array;
}

/// Broadcasts the shapes (each given as its dims, aligned to the right) as NumPy does; false with
/// ValueError when they do not fit.
bool broadcast(Batch& batch, const std::array<std::pair<PyArrayObject*, int>, 3>& shapes) {
    int ndim = 0;
    for (const auto& [array, dims] : shapes) ndim = std::max(ndim, dims);
    if (ndim > NPY_MAXDIMS) return raise(PyExc_ValueError, "too many dimensions"), false;
    batch.ndim = ndim;
    for (int axis = 0; axis < ndim; ++axis) {
        npy_intp extent = 1;
        for (const auto& [array, dims] : shapes) {
            const int own = axis - (ndim - dims);
            if (own < 0) continue;
            const npy_intp e = PyArray_DIM(array, own);
            if (e == 1) continue;
            if (extent != 1 && extent != e) {
                std::string text = "operands could not be broadcast together with shapes";
                for (const auto& [a, d] : shapes) {
                    text += " (";
                    for (int k = 0; k < d; ++k) text += std::to_string(PyArray_DIM(a, k)) + (d == 1 || k + 1 < d ? "," : "");
                    text += ")";
                }
                return raise(PyExc_ValueError, text), false;
            }
            extent = e;
        }
        batch.shape[axis] = extent;
        if (extent > 0 && batch.size > std::numeric_limits<npy_intp>::max() / extent)
            return raise(PyExc_ValueError, "array is too big"), false;
        batch.size *= extent;
    }
    Operand* operands[3] = {&batch.t, &batch.second, &batch.x};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto [array, dims] = shapes[k];
        for (int axis = 0; axis < ndim; ++axis) {
            const int own = axis - (ndim - dims);
            operands[k]->strides[axis] = own < 0 || PyArray_DIM(array, own) == 1 ? 0 : PyArray_STRIDE(array, own);
        }
    }
    return true;
}

/// Converts (t, second, x): t and second any float64 array-likes, x a float64 NumPy array whose last
/// axis has one entry per component (refused with the scalar methods' messages otherwise).
/// The objects given for the parameters after x (nullptr where omitted) go to `rest`.
bool parse_batch(const Signature& signature, const Eos& eos, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames, Batch& batch, std::span<PyObject*> rest = {}) {
    PyObject* a[max_parameters] = {};
    if (!parse_arguments(signature, args, nargs, kwnames, a)) return false;
    const char* t_name = *signature.names.begin();
    const char* second_name = *(signature.names.begin() + 1);
    batch.t.array = to_float_array(a[0], t_name);
    if (!batch.t.array) return false;
    batch.second.array = to_float_array(a[1], second_name);
    if (!batch.second.array) return false;
    if (!PyArray_Check(a[2])) return raise_conversion(a[2], "x", "PyArray<T, D>"), false;
    if (!not_masked(a[2], "x")) return false;
    auto* x = reinterpret_cast<PyArrayObject*>(a[2]);
    if (PyArray_NDIM(x) < 1 || PyArray_TYPE(x) != NPY_DOUBLE || !PyArray_ISNOTSWAPPED(x))
        return raise_conversion(a[2], "x", "PyArray<T, D>"), false;
    // A private aligned copy only where the array's own data is misaligned.
    batch.x.array = Ref::steal(PyArray_FROMANY(a[2], NPY_DOUBLE, 0, 0, NPY_ARRAY_ALIGNED));
    if (!batch.x.array) return false;
    x = reinterpret_cast<PyArrayObject*>(batch.x.array.get());
    batch.components = eos.components();
    const auto given = static_cast<std::size_t>(PyArray_DIM(x, PyArray_NDIM(x) - 1));
    if (given != batch.components) {
        raise(PyExc_ValueError, "argument 'x': compositions have " + std::to_string(given) +
                                    " mole fractions but the equation of state has " +
                                    std::to_string(batch.components) + " component" +
                                    (batch.components == 1 ? "" : "s"));
        return false;
    }
    std::copy_n(a + 3, rest.size(), rest.begin());
    auto* t = reinterpret_cast<PyArrayObject*>(batch.t.array.get());
    auto* second = reinterpret_cast<PyArrayObject*>(batch.second.array.get());
    batch.x_stride = PyArray_STRIDE(x, PyArray_NDIM(x) - 1);
    return broadcast(batch, {{{t, PyArray_NDIM(t)}, {second, PyArray_NDIM(second)}, {x, PyArray_NDIM(x) - 1}}});
}

/// Takes the operands' data pointers, once nothing that can run Python code (such as the
/// allocation of the result) comes before the loop.
void bind(Batch& batch) {
    for (Operand* operand : {&batch.t, &batch.second, &batch.x})
        operand->data = static_cast<const char*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(operand->array.get())));
}

/// A new C-ordered float64 array of the batch's shape, followed by `extra` axes.
Ref new_output(const Batch& batch, std::initializer_list<npy_intp> extra = {}) {
    std::array<npy_intp, NPY_MAXDIMS + 1> dims{};
    std::copy_n(batch.shape.begin(), batch.ndim, dims.begin());
    std::copy(extra.begin(), extra.end(), dims.begin() + batch.ndim);
    return Ref::steal(PyArray_SimpleNew(batch.ndim + static_cast<int>(extra.size()), dims.data(), NPY_DOUBLE));
}

/// Calls point(k, t, second, x, same_x) for every point k in C order; x is a view of the composition
/// (a copy only where the components are not contiguous), same_x tells whether it is the previous
/// point's composition. Runs without the interpreter lock for large batches; `point` must not touch
/// Python.
template <class F>
void for_each_point(const Batch& batch, F point) {
    const bool contiguous = batch.x_stride == static_cast<npy_intp>(sizeof(double));
    DVec copy(contiguous ? 0 : batch.components, for_overwrite);
    std::array<npy_intp, NPY_MAXDIMS> index{};
    npy_intp offsets[3] = {0, 0, 0};
    const Operand* operands[3] = {&batch.t, &batch.second, &batch.x};
    // Points in rows along the last axis (stepped by each operand's stride there), the rows in C order.
    const int last = batch.ndim - 1;
    const npy_intp row = batch.ndim > 0 ? batch.shape[last] : 1;
    const npy_intp steps[3] = {last >= 0 ? batch.t.strides[last] : 0, last >= 0 ? batch.second.strides[last] : 0,
                               last >= 0 ? batch.x.strides[last] : 0};
    // The lock is released for the loop only; Ctrl-C ends it, with KeyboardInterrupt set.
    Interruptible watch(batch.size * static_cast<npy_intp>(std::max<std::size_t>(batch.components, 1)) >=
                        unlocked_from);
    const auto run = [&] {
        npy_intp previous_x = -1;
        for (npy_intp k = 0; k < batch.size; k += row) {
            const char* t = batch.t.data + offsets[0];
            const char* second = batch.second.data + offsets[1];
            npy_intp x_offset = offsets[2];
            for (npy_intp i = 0; i < row; ++i, t += steps[0], second += steps[1], x_offset += steps[2]) {
                const char* x = batch.x.data + x_offset;
                std::span<const double> composition;
                if (contiguous) {
                    composition = {reinterpret_cast<const double*>(x), batch.components};
                } else {
                    for (std::size_t c = 0; c < batch.components; ++c)
                        copy[c] = *reinterpret_cast<const double*>(x + static_cast<npy_intp>(c) * batch.x_stride);
                    composition = copy.span();
                }
                if (watch.interrupted()) throw PythonErrorSet{};
                point(k + i, *reinterpret_cast<const double*>(t), *reinterpret_cast<const double*>(second),
                      composition, x_offset == previous_x);
                previous_x = x_offset;
            }
            // the next row: the axes before the last, the one before it fastest
            for (int axis = last - 1; axis >= 0; --axis) {
                for (int o = 0; o < 3; ++o) offsets[o] += operands[o]->strides[axis];
                if (++index[axis] < batch.shape[axis]) break;
                for (int o = 0; o < 3; ++o) offsets[o] -= operands[o]->strides[axis] * batch.shape[axis];
                index[axis] = 0;
            }
        }
    };
    run();
}

double* output_data(const Ref& array) {
    return static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
}

/// The residual of one model at the current point's (T, x): made anew for a new composition, moved to
/// the point's temperature for the same composition, kept for the same (T, x), as in a grid of
/// densities. Each point works on a fresh copy, so that nothing a residual learns at one point (the
/// association's warm start) reaches the next: every point gives the scalar method's bits.
template <class Model>
class PointResidual {
public:
    explicit PointResidual(const Model& model) : model_(&model) {}

    const typename Model::Tx& at(double t, std::span<const double> x, bool same_x) {
        if (!tx_ || !same_x) {
            tx_.emplace(*model_, t, x);
        } else if (!(t == t_)) {
            tx_->set_temperature(t);
        }
        t_ = t;
        return point_.emplace(*tx_);
    }

private:
    const Model* model_;
    std::optional<typename Model::Tx> tx_;
    std::optional<typename Model::Tx> point_;
    double t_ = 0.0;
};

/// Calls body(residual) with a `PointResidual` of the model the equation of state holds: the loop over
/// the points then runs on that model's own residual, chosen once for the batch.
template <class F>
void with_point_residual(const Eos& eos, F body) {
    std::visit(
        [&](const auto& model) {
            PointResidual residual(model);
            body(residual);
        },
        eos.residual().model());
}

/// `core(residual, t, d, keywords...)` at every point, where `core` is the form of a property of `Eos`
/// on the residual at fixed (T, x) and `Result` its result: a double, or a `DVec` of one value per
/// component, which adds an axis of n components to the output.
template <class Result, std::size_t K, class Core>
PyObject* property_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         const Signature& signature, const std::array<IntKeyword, K>& keywords, Core core) {
    static_assert(3 + K <= max_parameters);
    return guarded([&]() -> PyObject* {
        const Eos& eos = *Class<EosHandle>::self(self);
        Batch batch;
        std::array<PyObject*, K> given{};
        if (!parse_batch(signature, eos, args, nargs, kwnames, batch, given)) return nullptr;
        std::array<long, K> values;
        if (!to_keywords(keywords, given.data(), values)) return nullptr;
        constexpr bool per_component = std::is_same_v<Result, DVec>;
        const auto n = batch.components;
        Ref out = per_component ? new_output(batch, {static_cast<npy_intp>(n)}) : new_output(batch);
        if (!out) return nullptr;
        bind(batch);
        double* const output = output_data(out);
        with_point_residual(eos, [&](auto& residual) {
            for_each_point(batch, [&](npy_intp k, double t, double d, std::span<const double> x, bool same_x) {
                const Result value = std::apply(
                    [&](auto... keyword) { return core(residual.at(t, x, same_x), t, d, keyword...); }, values);
                if constexpr (per_component) {
                    std::copy(value.begin(), value.end(), output + static_cast<std::size_t>(k) * n);
                } else {
                    output[k] = value;
                }
            });
        });
        return out.release();
    });
}

/// The `_array` form of each property that `EquationOfState` offers (properties.hpp).
#define OZRA_ARRAY_METHOD(NAME, RESULT, ON, KEYWORDS, ...)                                                          \
    OZRA_ON_EOS_##ON(PyObject* NAME##_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs,                \
                                            PyObject* kwnames) {                                                   \
        static constexpr Signature signature{"EquationOfState." #NAME "_array",                                   \
                                             {"t", "d", "x" OZRA_KEYWORDS_NAMES_##KEYWORDS}, 3};                   \
        return property_batch<OZRA_RESULT_TYPE_##RESULT>(                                                          \
            self, args, nargs, kwnames, signature, keywords_##KEYWORDS,                                            \
            [](const auto& residual, double t, double d, auto... k) { return Eos::NAME(residual, t, d, k...); }); \
    })
OZRA_PROPERTIES(OZRA_ARRAY_METHOD)
#undef OZRA_ARRAY_METHOD

PyObject* density_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        const Eos& eos = *Class<EosHandle>::self(self);
        static const Signature signature{"EquationOfState.density_array", {"t", "p", "x", "phase"}, 3};
        Batch batch;
        PyObject* phase_argument = nullptr;
        if (!parse_batch(signature, eos, args, nargs, kwnames, batch, {&phase_argument, 1})) return nullptr;
        std::optional<std::string> phase;
        if (!to_optional_string(phase_argument, "phase", phase)) return nullptr;
        const std::expected<DensityInitialization, EosError> init =
            phase ? density_initialization_from_str(*phase) : DensityInitialization(Stable{});
        if (!init) return raise(PyExc_RuntimeError, init.error().message());
        Ref out = new_output(batch);
        if (!out) return nullptr;
        bind(batch);
        double* values = output_data(out);
        npy_intp failed = 0;
        const GasLiquidBounds bounds = eos.residual().gas_liquid_bounds();
        with_point_residual(eos, [&](auto& residual) {
            // each search starts from the previous point's root of its phase, for the same composition
            FollowedRoots followed;
            for_each_point(batch, [&](npy_intp k, double t, double p, std::span<const double> x, bool same_x) {
                std::expected<double, EosError> rho = std::unexpected(EosError::solver_failure({}));
                if (!same_x) followed = FollowedRoots{};
                try {
                    rho = batch_density_at(residual.at(t, x, same_x), *init, t, p, bounds, followed);
                } catch (const ModelFailure&) {  // a failed solve inside the model: this point's failure
                    followed = FollowedRoots{};
                }
                values[k] = rho ? *rho : std::numeric_limits<double>::quiet_NaN();
                failed += !rho;
            });
        });
        if (failed > 0) {
            const std::string message = "density_array: " + std::to_string(failed) + " of " +
                                        std::to_string(batch.size) + " points could not be solved; their densities are NaN";
            if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) < 0) return nullptr;
        }
        return out.release();
    });
}

PyObject* helmholtz_derivative_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        const Eos& eos = *Class<EosHandle>::self(self);
        static constexpr Signature signature{"EquationOfState.helmholtz_derivative_array",
                                             {"temperature", "density", "x", "nt", "nd"}, 3};
        Batch batch;
        std::array<PyObject*, 2> given{};
        if (!parse_batch(signature, eos, args, nargs, kwnames, batch, given)) return nullptr;
        std::array<long, 2> order;
        if (!to_keywords(derivative_orders, given.data(), order)) return nullptr;
        Ref out = new_output(batch);
        if (!out) return nullptr;
        bind(batch);
        double* values = output_data(out);
        // the scalar method's core operation at every point, so the same bits
        for_each_point(batch, [&](npy_intp k, double t, double rho, std::span<const double> x, bool) {
            values[k] = reduced_derivative(eos.residual(), t, rho, x, static_cast<int>(order[0]),
                                           static_cast<int>(order[1]));
        });
        return out.release();
    });
}

/// A caloric property (state/caloric.hpp) at every point, `value(caloric, x)`, with a `residual=False`
/// keyword where `Residual`. A total value needs every component's ideal gas (ValueError naming those
/// without, before any point is evaluated); one UserWarning counts the points outside a data range.
template <bool Residual, bool Total, class F>
PyObject* caloric_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                        const char* function, F value) {
    return guarded([&]() -> PyObject* {
        const Eos& eos = *Class<EosHandle>::self(self);
        Batch batch;
        PyObject* residual_argument = nullptr;
        if constexpr (Residual) {
            const Signature signature{function, {"t", "d", "x", "residual"}, 3};
            if (!parse_batch(signature, eos, args, nargs, kwnames, batch, {&residual_argument, 1})) return nullptr;
        } else {
            const Signature signature{function, {"t", "d", "x"}, 3};
            if (!parse_batch(signature, eos, args, nargs, kwnames, batch)) return nullptr;
        }
        const int residual = residual_argument ? PyObject_IsTrue(residual_argument) : 0;
        if (residual < 0) return nullptr;
        const bool total = Total && residual == 0;
        const Properties& properties = eos.residual().properties();
        if (const auto lacking = lacking_ideal_gas(properties, eos.components()); total && !lacking.empty())
            return raise(PyExc_ValueError, "no ideal-gas heat capacity for " +
                                               text::join(lacking, ", ", std::identity{}) +
                                               ": give an `ideal_gas` entry in the pure record, or ask for "
                                               "residual=True");
        Ref out = new_output(batch);
        if (!out) return nullptr;
        bind(batch);
        double* values = output_data(out);
        npy_intp outside = 0;
        const auto& gases = properties.ideal_gas;
        for_each_point(batch, [&](npy_intp k, double t, double d, std::span<const double> x, bool) {
            std::optional<ideal_gas::Mixture> ideal;
            if (total) {
                ideal = ideal_gas::mixture(gases, t, d, x);
                for (std::size_t i = 0; i < x.size(); ++i)
                    if (x[i] != 0.0 && gases[i]->out_of_range(t)) {
                        ++outside;
                        break;
                    }
            }
            values[k] = value(Caloric(residual_caloric(eos.residual(), t, d, x), ideal), residual != 0, x);
        });
        if (outside > 0) {
            const std::string message = std::string(function) + ": " + std::to_string(outside) + " of " +
                                        std::to_string(batch.size) +
                                        " points lie outside the temperature range of the ideal-gas data";
            if (!warn(message)) return nullptr;
        }
        return out.release();
    });
}

/// Mean molar weight [kg/mol] of x from the records' molar weights in g/mol.
double molar_weight_kg(const Properties& properties, std::span<const double> x) {
    double mean = 0.0, n = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mean += x[i] * (i < properties.molar_weight.size() ? properties.molar_weight[i] : 0.0);
        n += x[i];
    }
    return mean / n * 1e-3;
}

#define OZRA_CALORIC_ARRAY(NAME, RESIDUAL, TOTAL, EXPRESSION)                                               \
    PyObject* NAME##_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {    \
        return caloric_batch<RESIDUAL, TOTAL>(                                                              \
            self, args, nargs, kwnames, "EquationOfState." #NAME "_array",                                  \
            [&](const Caloric& c, bool residual, std::span<const double> x) {                               \
                (void)residual, (void)x;                                                                    \
                return EXPRESSION;                                                                          \
            });                                                                                             \
    }
OZRA_CALORIC_ARRAY(enthalpy, true, true, c.enthalpy(residual))
OZRA_CALORIC_ARRAY(entropy, true, true, c.entropy(residual))
OZRA_CALORIC_ARRAY(internal_energy, true, true, c.internal_energy(residual))
OZRA_CALORIC_ARRAY(helmholtz_energy, true, true, c.helmholtz_energy(residual))
OZRA_CALORIC_ARRAY(gibbs_energy, true, true, c.gibbs_energy(residual))
OZRA_CALORIC_ARRAY(isochoric_heat_capacity, true, true, c.isochoric_heat_capacity(residual))
OZRA_CALORIC_ARRAY(isobaric_heat_capacity, true, true, c.isobaric_heat_capacity(residual))
OZRA_CALORIC_ARRAY(speed_of_sound, false, true,
                   c.speed_of_sound(molar_weight_kg(Class<EosHandle>::self(self)->residual().properties(), x)))
OZRA_CALORIC_ARRAY(joule_thomson, false, true, c.joule_thomson())
OZRA_CALORIC_ARRAY(isothermal_compressibility, false, false, c.residual().isothermal_compressibility())
OZRA_CALORIC_ARRAY(isobaric_expansivity, false, false, c.residual().isobaric_expansivity())
OZRA_CALORIC_ARRAY(dp_dt, false, false, c.residual().dp_dt)
OZRA_CALORIC_ARRAY(dp_drho, false, false, c.residual().dp_drho)
#undef OZRA_CALORIC_ARRAY

/// The partial molar volumes at every point: an axis of n components after the points' axes.
PyObject* partial_molar_volumes_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        const Eos& eos = *Class<EosHandle>::self(self);
        static constexpr Signature signature{"EquationOfState.partial_molar_volumes_array", {"t", "d", "x"}, 3};
        Batch batch;
        if (!parse_batch(signature, eos, args, nargs, kwnames, batch)) return nullptr;
        const auto n = batch.components;
        Ref out = new_output(batch, {static_cast<npy_intp>(n)});
        if (!out) return nullptr;
        bind(batch);
        double* const values = output_data(out);
        // the State method's core operation at every point, so the same bits
        for_each_point(batch, [&](npy_intp k, double t, double d, std::span<const double> x, bool) {
            const DVec v = ozra::partial_molar_volumes(eos.residual(), t, d, x);
            std::copy(v.begin(), v.end(), values + static_cast<std::size_t>(k) * n);
        });
        return out.release();
    });
}

#define OZRA_ARRAYS_PARAMETERS(SECOND, SECOND_DOC)                                                             \
    "Parameters\n----------\n"                                                                                 \
    "t : array_like[float]\n    Temperatures [K].\n" SECOND " : array_like[float]\n    " SECOND_DOC "\n"        \
    "x : numpy.ndarray[float]\n"                                                                               \
    "    Mole fractions: one composition of shape (n,) for every point, or one per point, of shape\n"       \
    "    (..., n). t, " SECOND " and the leading axes of x are broadcast together as NumPy does.\n"
#define OZRA_ARRAYS_SECTION(SECOND, SECOND_DOC) OZRA_ARRAYS_PARAMETERS(SECOND, SECOND_DOC) "\n"

}  // namespace

PyMethodDef array_eos_methods[] = {
/// The table entry and docstring of each property's `_array` form (properties.hpp).
#define OZRA_ARRAY_ENTRY(NAME, RESULT, ON, KEYWORDS, DESCRIPTION, FORMULA, STATE_DESCRIPTION, ARRAY_DESCRIPTION) \
    OZRA_ON_EOS_##ON({#NAME "_array", fastcall<NAME##_array>(), instance_flags,                                   \
                      #NAME "_array($self, t, d, x" OZRA_KEYWORDS_##KEYWORDS ")\n--\n\n" ARRAY_DESCRIPTION        \
                      " at every point of arrays of temperatures and\ndensities, as `" #NAME "` gives "           \
                      OZRA_RESULT_PRONOUN_##RESULT " for one point.\n\n"                                           \
                      OZRA_ARRAYS_PARAMETERS("d", "Densities [mol/m3].") OZRA_KEYWORDS_DOC_##KEYWORDS              \
                      "\n" OZRA_ARRAY_RETURNS_##RESULT},)
    OZRA_PROPERTIES(OZRA_ARRAY_ENTRY)
#undef OZRA_ARRAY_ENTRY
    {"helmholtz_derivative_array", fastcall<helmholtz_derivative_array>(), instance_flags,
     "helmholtz_derivative_array($self, temperature, density, x, nt=0, nd=0)\n--\n\n"
     "The reduced derivative `Aʳₙₜ,ₙ𝒹` of `helmholtz_derivative` at every point of arrays of temperatures and\n"
     "densities, as `helmholtz_derivative` gives it for one point.\n\n"
     "Parameters\n----------\n"
     "temperature : array_like[float]\n    Temperatures [K].\n"
     "density : array_like[float]\n    Densities [mol/m3].\n"
     "x : numpy.ndarray[float]\n"
     "    Mole fractions: one composition of shape (n,) for every point, or one per point, of shape\n"
     "    (..., n). temperature, density and the leading axes of x are broadcast together as NumPy\n"
     "    does.\n"
     "nt : int\n    Order in τ = 1/T, 0 to 2 (0 by default)\n"
     "nd : int\n    Order in δ = ρ, 0 to 3 (0 by default)\n"
     "\n"
     OZRA_ARRAY_RETURNS_FLOAT},
/// A caloric property over arrays (caloric_batch); RESIDUAL names whether it takes the `residual` keyword.
#define OZRA_RESIDUAL_KEYWORD_true ", residual=False"
#define OZRA_RESIDUAL_KEYWORD_false ""
#define OZRA_RESIDUAL_DOC_true                                                                          \
    "residual : bool\n    False (default): the total value, from the records' ideal-gas data; True: the\n" \
    "    departure from the ideal gas at the same T, P and x, which needs none.\n"
#define OZRA_RESIDUAL_DOC_false ""
#define OZRA_CALORIC_ARRAY_METHOD(NAME, RESIDUAL, WHAT)                                                      \
    {#NAME "_array", fastcall<NAME##_array>(), instance_flags,                                                \
     #NAME "_array($self, t, d, x" OZRA_RESIDUAL_KEYWORD_##RESIDUAL ")\n--\n\n" WHAT                        \
     " at every point of arrays of temperatures and\ndensities, as `State." #NAME "` gives it for one point.\n\n" \
     OZRA_ARRAYS_PARAMETERS("d", "Densities [mol/m3].") OZRA_RESIDUAL_DOC_##RESIDUAL "\n"  \
     OZRA_ARRAY_RETURNS_FLOAT}
    OZRA_CALORIC_ARRAY_METHOD(enthalpy, true, "Molar enthalpy `[J / mol]`"),
    OZRA_CALORIC_ARRAY_METHOD(entropy, true, "Molar entropy `[J / mol / K]`"),
    OZRA_CALORIC_ARRAY_METHOD(internal_energy, true, "Molar internal energy `[J / mol]`"),
    OZRA_CALORIC_ARRAY_METHOD(helmholtz_energy, true, "Molar Helmholtz energy `[J / mol]`"),
    OZRA_CALORIC_ARRAY_METHOD(gibbs_energy, true, "Molar Gibbs energy `[J / mol]`"),
    OZRA_CALORIC_ARRAY_METHOD(isochoric_heat_capacity, true, "Cv `[J / mol / K]`"),
    OZRA_CALORIC_ARRAY_METHOD(isobaric_heat_capacity, true, "Cp `[J / mol / K]`"),
    OZRA_CALORIC_ARRAY_METHOD(speed_of_sound, false, "Speed of sound `[m / s]`"),
    OZRA_CALORIC_ARRAY_METHOD(joule_thomson, false, "Joule-Thomson coefficient `[K / Pa]`"),
    OZRA_CALORIC_ARRAY_METHOD(isothermal_compressibility, false, "Isothermal compressibility `[1 / Pa]`"),
    OZRA_CALORIC_ARRAY_METHOD(isobaric_expansivity, false, "Isobaric expansivity `[1 / K]`"),
    OZRA_CALORIC_ARRAY_METHOD(dp_dt, false, "(∂P/∂T) at constant ρ and x `[Pa / K]`"),
    OZRA_CALORIC_ARRAY_METHOD(dp_drho, false, "(∂P/∂ρ) at constant T and x `[Pa m³ / mol]`"),
#undef OZRA_CALORIC_ARRAY_METHOD
    {"partial_molar_volumes_array", fastcall<partial_molar_volumes_array>(), instance_flags,
     "partial_molar_volumes_array($self, t, d, x)\n--\n\nPartial molar volumes `(∂V/∂nᵢ)_{T,P}` `[m³ / mol]` at every\n"
     "point of arrays of temperatures and densities, as `State.partial_molar_volumes` gives them for one point.\n\n"
     OZRA_ARRAYS_SECTION("d", "Densities [mol/m3].") OZRA_ARRAY_RETURNS_COMPONENTS},
    {"density_array", fastcall<density_array>(), instance_flags,
     "density_array($self, t, p, x, phase=None)\n--\n\nMolar density `[mol/m3]` at every point of arrays of\n"
     "temperatures and pressures, solved as `State.tpx` solves it.\n\n" OZRA_ARRAYS_PARAMETERS(
         "p", "Pressures [Pa].")
     "phase : str, optional\n"
     "    'stable' (the default), 'liquid' or 'vapor', as for `State.tpx`.\n\n"
     "Returns\n-------\nnumpy.ndarray[float]\n"
     "    One density per point, of the broadcast shape; NaN where the density solver fails. A\n"
     "    RuntimeWarning says how many points failed; the batch is never interrupted by them.\n\n"
     "Raises\n------\nRuntimeError\n    For an unknown phase name, before any point is solved.\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace ozra::py
