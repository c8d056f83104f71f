// The one translation unit that includes the full JSON library.
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "parameters/reader.hpp"
#include "util/text.hpp"

namespace ozra::reader {
namespace {

/// Values nested deeper than this inside a document are refused (records are flat; kij nests one level).
constexpr std::size_t max_depth = 128;

ParameterError os_error(int code) {
    const std::string message = std::strerror(code);
    return {message + " (os error " + std::to_string(code) + ")",
            "Os { code: " + std::to_string(code) + ", message: " + text::quoted(message) + " }"};
}

/// An I/O error of the reader's own, in the form of the operating system's errors.
ParameterError custom_error(std::string_view kind, const std::string& message) {
    return {message, "Custom { kind: " + std::string(kind) + ", error: " + text::quoted(message) + " }"};
}

ParameterError json_error(const std::string& message, std::size_t line, std::size_t column) {
    const std::string text = message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    return {text, "Error(" + text::quoted(message) + ", line: " + std::to_string(line) + ", column: " +
                      std::to_string(column) + ")"};
}

/// Line and column (both from 1, the column counted in bytes) of a byte offset.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t newline = before.rfind('\n');
    return {line, offset - (newline == std::string_view::npos ? 0 : newline + 1) + 1};
}

ParameterError located(std::string_view text, const std::string& message, std::size_t offset) {
    const auto [line, column] = line_column(text, offset == Value::no_offset ? 0 : offset);
    return json_error(message, line, column);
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

bool json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// Byte offsets of the tokens that the parser reports, found by walking the text alongside it. The
/// parser has checked the syntax of a token before it reports it, so the next token starts after
/// whitespace and the separators ',' and ':'. (The parser itself reports no positions to a SAX
/// handler.)
class TokenCursor {
public:
    explicit TokenCursor(std::string_view text) : text_(text) {
        if (text_.starts_with("\xEF\xBB\xBF")) position_ = 3;  // the parser skips a byte order mark too
    }

    /// '{', '}', '[', ']' or a literal of `length` bytes (true, false, null).
    std::size_t fixed(std::size_t length) {
        const std::size_t start = skip_separators();
        position_ = std::min(text_.size(), start + length);
        return start;
    }

    std::size_t string() {
        const std::size_t start = skip_separators();
        std::size_t i = start + 1;
        while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
        position_ = std::min(text_.size(), i + 1);
        return start;
    }

    std::size_t number() {
        const std::size_t start = skip_separators();
        std::size_t i = start;
        while (i < text_.size() && std::strchr("0123456789+-.eE", text_[i]) && text_[i] != '\0') ++i;
        position_ = i;
        return start;
    }

    /// Where the last token ended.
    [[nodiscard]] std::size_t position() const noexcept { return position_; }

private:
    std::size_t skip_separators() {
        while (position_ < text_.size() &&
               (json_whitespace(text_[position_]) || text_[position_] == ',' || text_[position_] == ':'))
            ++position_;
        return position_;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

/// Builds values from the parser's events, each value once. The elements of a top-level array go to
/// the element reader as soon as they are complete; any other document is built whole.
class Builder {
public:
    using Json = nlohmann::json;

    Builder(std::string_view text, const ElementReader& read) : cursor_(text), read_(read) {}

    bool null() { return add(Value{std::monostate{}, cursor_.fixed(4)}); }
    bool boolean(bool value) { return add(Value{value, cursor_.fixed(value ? 4 : 5)}); }
    bool number_integer(Json::number_integer_t value) { return add(Value{std::int64_t{value}, cursor_.number()}); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Value{std::uint64_t{value}, cursor_.number()}); }
    bool number_float(Json::number_float_t value, const std::string&) { return add(Value{value, cursor_.number()}); }
    bool string(std::string& value) { return add(Value{std::move(value), cursor_.string()}); }
    bool binary(Json::binary_t&) { return false; }  // binary values do not occur in JSON text

    bool start_object(std::size_t) { return open(Value::Object{}); }
    bool start_array(std::size_t) { return open(Value::Array{}); }
    bool key(std::string& key) {
        cursor_.string();
        open_.back().key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& error) {
        std::string message = error.what();
        if (const auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string::npos)
            message.erase(0, end + 2);
        if (const auto* syntax = dynamic_cast<const nlohmann::detail::parse_error*>(&error)) {
            // The library's message already names the line and column.
            syntax_error_ = Located{message, syntax->byte > 0 ? syntax->byte - 1 : 0, false};
        } else {
            // A number out of range, reported with the position just past it.
            syntax_error_ = Located{message, position - std::min(position, last_token.size()), true};
        }
        return false;
    }

    /// The error that stopped the parser: too deep a value, or a syntax error.
    struct Located {
        std::string message;
        std::size_t offset;
        bool append_position;  // false when the message names the line and column itself
    };
    [[nodiscard]] const std::optional<Located>& syntax_error() const noexcept { return syntax_error_; }
    [[nodiscard]] const std::optional<ReadError>& element_error() const noexcept { return element_error_; }
    [[nodiscard]] const std::optional<Value>& root() const noexcept { return root_; }
    [[nodiscard]] bool streamed() const noexcept { return streamed_; }
    [[nodiscard]] std::size_t end() const noexcept { return cursor_.position(); }

private:
    struct Open {
        Value value;
        std::string key;  // of the member whose value comes next, in an object
    };

    bool too_deep(std::size_t offset) {
        if (open_.size() <= max_depth) return false;
        syntax_error_ = Located{"recursion limit exceeded", offset, true};
        return true;
    }

    bool open(Value::Array array) { return open_container(Value{std::move(array), cursor_.fixed(1)}); }
    bool open(Value::Object object) { return open_container(Value{std::move(object), cursor_.fixed(1)}); }
    bool open_container(Value value) {
        if (too_deep(value.offset)) return false;
        if (open_.empty() && value.array()) streamed_ = true;
        open_.push_back({std::move(value), {}});
        return true;
    }

    bool close() {
        cursor_.fixed(1);
        Value value = std::move(open_.back().value);
        open_.pop_back();
        return add(std::move(value));
    }

    /// Places a complete value in its container, or hands it to the element reader.
    bool add(Value value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return true;
        }
        if (too_deep(value.offset)) return false;
        Open& parent = open_.back();
        if (auto* members = std::get_if<Value::Object>(&parent.value.data)) {
            members->push_back({std::move(parent.key), std::move(value)});
        } else if (streamed_ && open_.size() == 1) {
            if (!element_error_) element_error_ = read_(value);
        } else {
            std::get<Value::Array>(parent.value.data).push_back(std::move(value));
        }
        return true;
    }

    TokenCursor cursor_;
    const ElementReader& read_;
    std::vector<Open> open_;
    std::optional<Value> root_;
    bool streamed_ = false;
    std::optional<Located> syntax_error_;
    std::optional<ReadError> element_error_;
};

/// Closes a file descriptor on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { ::close(fd_); }
    [[nodiscard]] int get() const noexcept { return fd_; }

private:
    int fd_;
};

std::string_view file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

/// Calls `call` again while it fails with EINTR, unless `reading` says to stop; -2 when stopped.
template <class F>
auto retrying(const FileReading& reading, F call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
        if (reading.stop_on_signal && reading.stop_on_signal()) return decltype(result){-2};
    }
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

ParameterError interrupted() { return {"interrupted by a signal", "Interrupted"}; }

std::expected<std::string, ParameterError> read_file(const std::string& path, const FileReading& reading) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return std::unexpected(os_error(ec.value()));
    const std::filesystem::path full = cwd / path;

    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below like every file that
    // is not a regular one (reading /dev/zero would never end).
    const int fd = retrying(reading, [&] { return ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    if (fd == -2) return std::unexpected(interrupted());
    if (fd < 0) {
        const int code = errno;
        const std::string line = "dir: " + text::quoted(full.string()) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return std::unexpected(os_error(code));
    }
    const Descriptor file(fd);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return std::unexpected(os_error(errno));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(custom_error(
            "InvalidInput", text::quoted(path) + " is " + std::string(file_kind(status.st_mode)) + ", not a regular file"));
    const auto too_large = [&] {
        return custom_error("InvalidInput", text::quoted(path) + " is larger than " + std::to_string(reading.max_bytes) +
                                                " bytes, the most a parameter file may have");
    };
    if (static_cast<std::uintmax_t>(status.st_size) > reading.max_bytes) return std::unexpected(too_large());

    // The size is a hint only: the file may change while it is read, so the reading stops one byte
    // past the bound.
    std::string content(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        if (length == content.size()) content.resize(std::min(reading.max_bytes + 1, 2 * content.size()));
        const ssize_t n = retrying(reading, [&] { return ::read(file.get(), content.data() + length, content.size() - length); });
        if (n == -2) return std::unexpected(interrupted());
        if (n < 0) return std::unexpected(os_error(errno));
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
        if (length > reading.max_bytes) return std::unexpected(too_large());
    }
    content.resize(length);
    if (!valid_utf8(content))
        return std::unexpected(custom_error("InvalidData", "stream did not contain valid UTF-8"));
    return content;
}

std::expected<void, ParameterError> read_array(std::string_view text, const ElementReader& read) {
    Builder builder(text, read);
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    if (const auto& error = builder.syntax_error()) {
        if (!error->append_position) {
            const auto [line, column] = line_column(text, error->offset);
            return std::unexpected(ParameterError{error->message, "Error(" + text::quoted(error->message) + ", line: " +
                                                                      std::to_string(line) + ", column: " +
                                                                      std::to_string(column) + ")"});
        }
        return std::unexpected(located(text, error->message, error->offset));
    }
    if (!parsed) return std::unexpected(located(text, "syntax error", builder.end()));
    // The library takes a NUL byte for the end of its input: whatever follows the document must
    // still be whitespace only.
    const std::string_view rest = text.substr(builder.end());
    if (const auto at = std::ranges::find_if_not(rest, json_whitespace); at != rest.end())
        return std::unexpected(located(text, "trailing characters", builder.end() + static_cast<std::size_t>(at - rest.begin())));
    if (!builder.streamed()) {
        const ReadError error = invalid_type(*builder.root(), "a sequence");
        return std::unexpected(located(text, error.message, error.offset));
    }
    if (const auto& error = builder.element_error()) return std::unexpected(located(text, error->message, error->offset));
    return {};
}

std::string debug_list(const std::vector<ParameterError>& errors) {
    return text::bracketed(errors, [](const ParameterError& e) { return e.debug; });
}

}  // namespace ozra::reader
