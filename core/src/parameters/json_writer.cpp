/*
 * Turns `Value` trees into JSON text and writes text to disk. `append` walks a value with a
 * visitor, recursing through arrays and objects, and carries the key of the nearest enclosing
 * member so that a non-finite float's error can name it. `json_text` renders one value.
 * `json_file_text` renders a list of records, one per line. Rendering stops at the first failure
 * and returns its message, while `write_file` reports the `errno` code.
 */
#include "parameters/json_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ozra {
namespace {

void append_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // The cast keeps bytes of 0x80 and above from comparing as negative, so they reach
                // the pass-through branch.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;  // UTF-8 passes through unchanged
                }
        }
    }
    out += '"';
}

/// Appends `value`; `key` names it in the error about a float without JSON form.
bool append(std::string& out, const Value& value, std::string_view key, std::string& error) {
    // Holds references, so the nested calls share one output and one error string, and the first
    // failure unwinds the whole walk.
    struct Append {
        std::string& out;
        std::string_view key;
        std::string& error;

        bool operator()(std::monostate) const { return out += "null", true; }
        bool operator()(bool b) const { return out += b ? "true" : "false", true; }
        bool operator()(std::int64_t i) const { return out += std::to_string(i), true; }
        bool operator()(std::uint64_t u) const { return out += std::to_string(u), true; }
        bool operator()(double d) const {
            if (!std::isfinite(d)) {
                error = "cannot write `" + std::string(key) + "` = " + (std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf") +
                        " as JSON: JSON numbers are finite";
                return false;
            }
            char buf[32];
            // Without a format argument, `to_chars` gives the shortest text that reads back to the
            // same double; 32 bytes hold any such text.
            const auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
            const std::string_view digits(buf, static_cast<std::size_t>(end - buf));
            out += digits;
            // Integral floats keep a fraction, so that they read back as the floats they are.
            if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
            return true;
        }
        bool operator()(const std::string& s) const { return append_string(out, s), true; }
        bool operator()(const Value::Array& elements) const {
            out += '[';
            for (std::size_t i = 0; i < elements.size(); ++i) {
                if (i) out += ", ";
                if (!append(out, elements[i], key, error)) return false;
            }
            return out += ']', true;
        }
        bool operator()(const Value::Object& members) const {
            out += '{';
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i) out += ", ";
                append_string(out, members[i].key);
                out += ": ";
                // The member's own key replaces the outer one for errors inside its value; array
                // elements keep their parent's key.
                if (!append(out, members[i].value, members[i].key, error)) return false;
            }
            return out += '}', true;
        }
    };
    return std::visit(Append{out, key, error}, value.data);
}

}  // namespace

std::expected<std::string, std::string> json_text(const Value& value) {
    std::string out, error;
    // A top-level value has no key, so its error names the key as empty.
    if (!append(out, value, "", error)) return std::unexpected(error);
    return out;
}

std::expected<std::string, std::string> json_file_text(std::span<const Value> records) {
    std::string out = "[";
    std::string error;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Two records give "[\n  a,\n  b\n]\n"; no records give "[]\n".
        out += i ? ",\n  " : "\n  ";
        if (!append(out, records[i], "", error)) return std::unexpected(error);
    }
    out += records.empty() ? "]\n" : "\n]\n";
    return out;
}

std::expected<void, int> write_file(const std::string& path, std::string_view text) {
    // Mode 0666 is reduced by the process umask; O_TRUNC discards any earlier content.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(errno);
    // A write may accept fewer bytes than asked, so the loop drops what was written and retries
    // calls interrupted by a signal.
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // `errno` is saved before close, which could overwrite it.
            const int code = errno;
            ::close(fd);
            return std::unexpected(code);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return std::unexpected(errno);
    return {};
}

}  // namespace ozra
