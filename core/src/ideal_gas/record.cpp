/*
 * Reads and writes a record's ideal-gas heat-capacity entry as a generic Value. read_ideal_gas
 * first rejects unknown keys. It then reads the required model name and the coefficients, whose
 * allowed count depends on the model, and finally the optional positive temperature bounds.
 * write_ideal_gas emits the same keys from the variant, so its output reads back.
 * optional_ideal_gas looks the entry up in a record's fields and treats an absent or null entry as
 * no entry. Errors carry the offset of the value at fault.
 */
#include "ideal_gas/record.hpp"

#include <algorithm>
#include <cmath>

#include "parameters/record_writer.hpp"
#include "util/text.hpp"

namespace ozra::ideal_gas {
namespace {

constexpr std::string_view model_key = "model";
constexpr std::string_view coefficients_key = "coefficients";
constexpr std::string_view t_min_key = "t_min";
constexpr std::string_view t_max_key = "t_max";
// Every accepted field; any other key fails the read before any field is interpreted.
constexpr std::array<std::string_view, 4> keys{model_key, coefficients_key, t_min_key, t_max_key};
// The order is the index read_name returns (0 polynomial, 1 dippr107, 2 constant), and the length
// checks and variant choice below depend on it.
constexpr std::array<std::string_view, 3> model_names{"polynomial", "dippr107", "constant"};

// Fills a five-slot array from least to most finite numbers, leaving slots past the list's length
// at zero: [1.0, 2.0] gives {1, 2, 0, 0, 0}. A wrong type, a wrong length or a non-finite element
// fails at that element's offset.
Read<std::array<double, 5>> read_coefficients(const Value& value, std::size_t least, std::size_t most) {
    const auto* array = value.array();
    if (!array) return std::unexpected(invalid_type(value, "a sequence of numbers"));
    if (array->size() < least || array->size() > most) {
        // Equal bounds give "expected 5", otherwise "expected 1 to 5".
        const std::string expected = least == most ? std::to_string(least) : std::to_string(least) + " to " +
                                                                                 std::to_string(most);
        return std::unexpected(ReadError{"invalid length " + std::to_string(array->size()) + ", expected " + expected +
                                             " coefficients",
                                         value.offset});
    }
    std::array<double, 5> c{};
    for (std::size_t k = 0; k < array->size(); ++k) {
        const auto number = read_number((*array)[k]);
        if (!number) return std::unexpected(number.error());
        if (!std::isfinite(*number))
            return std::unexpected(ReadError{"invalid value: " + describe((*array)[k]) + ", expected a finite number",
                                             (*array)[k].offset});
        c[k] = *number;
    }
    return c;
}

}  // namespace

Read<IdealGas> read_ideal_gas(const Value& value) {
    const auto* object = value.object();
    if (!object) return std::unexpected(invalid_type(value, "struct IdealGas"));
    // Unknown keys are checked first, so a misspelled required field reports as unknown rather
    // than as missing.
    for (const Member& member : *object) {
        if (std::ranges::find(keys, member.key) == keys.end())
            return std::unexpected(
                ReadError{"unknown field `" + member.key + "`, expected " + expected_keys(keys), member.value.offset});
    }
    const Fields fields(*object, value.offset);
    const auto model = fields.find({model_key});
    if (!model) return std::unexpected(model.error());
    // An outer error is a failed lookup; an empty result means the field is absent and is reported
    // as missing.
    if (!*model) return std::unexpected(fields.missing(model_key));
    const auto index = read_name(**model, model_names, expected_keys(model_names));
    if (!index) return std::unexpected(index.error());
    const auto coefficients = fields.find({coefficients_key});
    if (!coefficients) return std::unexpected(coefficients.error());
    if (!*coefficients) return std::unexpected(fields.missing(coefficients_key));
    IdealGas gas;
    // Polynomial takes 1 to 5 coefficients, dippr107 exactly 5 (least = most = 5), and constant
    // exactly 1 (least = most = 1).
    const std::size_t least = *index == 0 ? 1 : (*index == 1 ? 5 : 1);
    const std::size_t most = *index == 2 ? 1 : 5;
    const auto c = read_coefficients(**coefficients, least, most);
    if (!c) return std::unexpected(c.error());
    if (*index == 0) gas.cp_model = Polynomial{*c};
    else if (*index == 1) gas.cp_model = Dippr107{*c};
    else gas.cp_model = Constant{(*c)[0]};
    // Both bounds pass through the same checks; an absent bound leaves its target empty.
    for (auto [key, target] : {std::pair{t_min_key, &gas.t_min}, std::pair{t_max_key, &gas.t_max}}) {
        const auto bound = fields.optional_number(key);
        if (!bound) return std::unexpected(bound.error());
        // The negated form also rejects NaN; the error points at the bound's own value, found
        // again by key.
        if (*bound && !(**bound > 0.0 && std::isfinite(**bound)))
            return std::unexpected(ReadError{"invalid value: floating point `" + text::shortest(**bound) +
                                                 "`, expected `" + std::string(key) + "` > 0",
                                             (**fields.find({key})).offset});
        *target = *bound;
    }
    // The order is checked only when both bounds are present; equal bounds pass.
    if (gas.t_min && gas.t_max && *gas.t_min > *gas.t_max)
        return std::unexpected(fields.error("invalid temperature range: `t_min` = " + text::shortest(*gas.t_min) +
                                            " K is above `t_max` = " + text::shortest(*gas.t_max) + " K"));
    return gas;
}

// The model name follows the variant's alternative. Constant writes a one-element list; the other
// forms write every entry of form.c. Bounds are written only when set.
Value write_ideal_gas(const IdealGas& gas) {
    Members members;
    std::visit(
        [&]<class Form>(const Form& form) {
            Value::Array numbers;
            if constexpr (std::is_same_v<Form, Constant>) {
                write_text(members, model_key, "constant");
                numbers.push_back(Value{form.cp});
            } else {
                write_text(members, model_key, std::is_same_v<Form, Polynomial> ? "polynomial" : "dippr107");
                for (const double v : form.c) numbers.push_back(Value{v});
            }
            write_member(members, coefficients_key, Value{std::move(numbers)});
        },
        gas.cp_model);
    if (gas.t_min) write_number(members, t_min_key, *gas.t_min);
    if (gas.t_max) write_number(members, t_max_key, *gas.t_max);
    return Value{std::move(members)};
}

}  // namespace ozra::ideal_gas

namespace ozra {

Read<std::optional<ideal_gas::IdealGas>> optional_ideal_gas(const Fields& fields) {
    const auto found = fields.find({record_keys::ideal_gas});
    if (!found) return std::unexpected(found.error());
    // An absent or null entry is not an error; it yields an empty optional.
    if (!*found || (*found)->is_null()) return std::optional<ideal_gas::IdealGas>{};
    auto gas = ideal_gas::read_ideal_gas(**found);
    if (!gas) return std::unexpected(gas.error());
    return std::optional<ideal_gas::IdealGas>(std::move(*gas));
}

}  // namespace ozra
