#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "parameters/value.hpp"

namespace ozra {

/// A document as JSON text on one line, `{"name": "water", "tc": 647.14}`. Floats are written in the
/// shortest form that reads back to the same double, integral ones with ".0" (22064000.0); a float
/// that is not finite has no JSON form and fails with a message that names its key.
std::expected<std::string, std::string> json_text(const Value& value);

/// A parameter file: a JSON array holding one record per line, as the bundled files are written.
std::expected<std::string, std::string> json_file_text(std::span<const Value> records);

/// Writes `text` to the file at `path`, created or replaced; the operating system's error code on failure.
std::expected<void, int> write_file(const std::string& path, std::string_view text);

}  // namespace ozra
