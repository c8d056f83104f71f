// The one translation unit that includes the full JSON library.
#define JSON_DIAGNOSTIC_POSITIONS 1
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <unordered_map>

#include "parameters/reader.hpp"
#include "util/text.hpp"

namespace ozra::reader {
namespace {

using Json = nlohmann::ordered_json;

/// Values nested deeper than this inside a record are refused (records are flat; kij nests one level).
constexpr int max_depth = 128;

ParameterError os_error(int code) {
    const std::string message = std::strerror(code);
    return {message + " (os error " + std::to_string(code) + ")",
            "Os { code: " + std::to_string(code) + ", message: " + text::quoted(message) + " }"};
}

ParameterError json_error(const std::string& message, std::size_t line, std::size_t column) {
    const std::string text = message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    return {text, "Error(" + text::quoted(message) + ", line: " + std::to_string(line) + ", column: " +
                      std::to_string(column) + ")"};
}

/// Line and column (both from 1, the column counted in bytes) of a byte offset.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return {line, offset - line_start + 1};
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const std::uint32_t min[] = {0, 0x80, 0x800, 0x10000};
        if (cp < min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

/// Keys repeated within one object, by the byte offset of the object: (key, offset of the repeated value).
using Repeats = std::unordered_map<std::size_t, std::vector<std::pair<std::string, std::size_t>>>;

struct TooDeep {
    std::size_t offset;
};

Value convert(const Json& json, const Repeats& repeats, int depth) {
    Value value;
    value.offset = json.start_pos();
    if (depth > max_depth) throw TooDeep{value.offset};
    switch (json.type()) {
        case Json::value_t::null: break;
        case Json::value_t::boolean: value.data = json.get<bool>(); break;
        case Json::value_t::number_integer: value.data = json.get<std::int64_t>(); break;
        case Json::value_t::number_unsigned: value.data = json.get<std::uint64_t>(); break;
        case Json::value_t::number_float: value.data = json.get<double>(); break;
        case Json::value_t::string: value.data = json.get<std::string>(); break;
        case Json::value_t::array: {
            Value::Array elements;
            elements.reserve(json.size());
            for (const Json& element : json) elements.push_back(convert(element, repeats, depth + 1));
            value.data = std::move(elements);
            break;
        }
        case Json::value_t::object: {
            Value::Object members;
            for (const auto& [key, member] : json.items()) members.push_back({key, convert(member, repeats, depth + 1)});
            if (const auto it = repeats.find(value.offset); it != repeats.end()) {
                for (const auto& [key, offset] : it->second) {
                    Value repeated = convert(json.at(key), repeats, depth + 1);
                    repeated.offset = offset;
                    members.push_back({key, std::move(repeated)});
                }
            }
            value.data = std::move(members);
            break;
        }
        default: break;  // binary values do not occur in parsed text
    }
    return value;
}

}  // namespace

ParameterError no_components() { return {"provide at least 1 component name", "NoComponents"}; }

ParameterError not_found(const std::string& missing, const std::string& path) {
    return {"components = ['" + missing + "'] not found at " + path,
            "NotFound(" + text::quoted(missing) + ", " + text::quoted(path) + ")"};
}

ParameterError binary_jsons_unmatched_sets(std::size_t n_bpaths, std::size_t n_sets) {
    return {"number of binary paths (" + std::to_string(n_bpaths) + ") must be equal to: 0, 1, or n_sets = " +
                std::to_string(n_sets),
            "BinaryJsonsUnmatchedSets(" + std::to_string(n_bpaths) + ", " + std::to_string(n_sets) + ")"};
}

ParameterError pure_jsons_unmatched_sets(std::size_t n_ppaths, std::size_t n_sets) {
    return {"number of pure paths " + std::to_string(n_ppaths) + " must be equal to number of sets (" +
                std::to_string(n_sets) + ")",
            "PureJsonsUnmatchedSets(" + std::to_string(n_ppaths) + ", " + std::to_string(n_sets) + ")"};
}

std::expected<std::string, ParameterError> read_file(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return std::unexpected(os_error(ec.value()));
    const std::filesystem::path full = cwd / path;

    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        const std::string line = "dir: " + text::quoted(full.string()) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return std::unexpected(os_error(code));
    }
    std::string content;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return std::unexpected(os_error(code));
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!valid_utf8(content))
        return std::unexpected(ParameterError{"stream did not contain valid UTF-8",
                                              "Custom { kind: InvalidData, error: \"stream did not contain valid UTF-8\" }"});
    return content;
}

std::expected<Document, ParameterError> parse_document(std::string text) {
    // Per open object, the keys seen so far; repeated keys are remembered by the object's offset and
    // reported by the record reader like repeated keyword arguments.
    std::vector<std::vector<std::string>> open_objects;
    std::vector<std::pair<std::string, std::size_t>> pending;  // repeated keys awaiting their value's offset
    std::vector<std::vector<std::pair<std::string, std::size_t>>> repeated_per_object;
    Repeats repeats;
    int repeated_depth = -1;  // depth of a repeated key whose value has not ended yet

    const auto callback = [&](int depth, nlohmann::json::parse_event_t event, Json& parsed) {
        using E = nlohmann::json::parse_event_t;
        const auto value_ended = [&] {
            if (depth != repeated_depth) return;
            repeated_per_object.back().back().second = parsed.start_pos();
            repeated_depth = -1;
        };
        switch (event) {
            case E::object_start:
                open_objects.emplace_back();
                repeated_per_object.emplace_back();
                break;
            case E::key: {
                const auto& key = parsed.get_ref<const std::string&>();
                auto& seen = open_objects.back();
                if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
                    repeated_per_object.back().emplace_back(key, Value::no_offset);
                    repeated_depth = depth;
                } else {
                    seen.push_back(key);
                }
                break;
            }
            case E::object_end:
                if (!repeated_per_object.back().empty()) repeats[parsed.start_pos()] = std::move(repeated_per_object.back());
                open_objects.pop_back();
                repeated_per_object.pop_back();
                value_ended();
                break;
            case E::value:
            case E::array_end: value_ended(); break;
            default: break;
        }
        return true;
    };

    Json json;
    try {
        json = Json::parse(text, callback);
    } catch (const nlohmann::json::exception& e) {
        std::string message = e.what();
        if (const auto close = message.find("] "); message.starts_with("[json.exception.") && close != std::string::npos)
            message.erase(0, close + 2);
        if (const auto* parse_error = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
            const auto [line, column] = line_column(text, parse_error->byte > 0 ? parse_error->byte - 1 : 0);
            return std::unexpected(ParameterError{message, "Error(" + text::quoted(message) + ", line: " +
                                                               std::to_string(line) + ", column: " +
                                                               std::to_string(column) + ")"});
        }
        // The library reports a number out of range without its position: locate the literal it quotes.
        constexpr std::string_view overflow = "number overflow parsing '";
        if (const auto start = message.find(overflow); start != std::string::npos) {
            const auto literal_start = start + overflow.size();
            const auto literal = std::string_view(message).substr(literal_start, message.find('\'', literal_start) - literal_start);
            if (const auto at = text.find(literal); !literal.empty() && at != std::string::npos) {
                const auto [line, column] = line_column(text, at);
                return std::unexpected(json_error(message, line, column));
            }
        }
        return std::unexpected(ParameterError{message, "Error(" + text::quoted(message) + ")"});
    }
    try {
        Value root = convert(json, repeats, 0);
        return Document{std::move(text), std::move(root)};
    } catch (const TooDeep& deep) {
        const auto [line, column] = line_column(text, deep.offset);
        return std::unexpected(json_error("recursion limit exceeded", line, column));
    }
}

ParameterError Document::located(const ReadError& error) const {
    const auto [line, column] = line_column(text, error.offset == Value::no_offset ? 0 : error.offset);
    return json_error(error.message, line, column);
}

std::string debug_list(const std::vector<ParameterError>& errors) {
    return text::bracketed(errors, [](const ParameterError& e) { return e.debug; });
}

}  // namespace ozra::reader
