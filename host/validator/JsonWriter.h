/*
 * Calls chain and must follow the document's order: in an object a key before each value, and for
 * each begin its matching end before text() is complete.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zintrel::host {

// Builds one JSON document in order, with commas and escapes taken care of.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    // Without this overload a string literal would convert to bool rather than to string_view.
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(std::int32_t number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(double number);
    JsonWriter& value(bool truth);
    JsonWriter& null();

    const std::string& text() const noexcept { return out; }
    static std::string quoted(std::string_view text);

private:
    void beforeValue();

    std::string out;
    // One entry per open object or array, innermost last; true until something is written in it.
    std::vector<bool> firstInLevel;
    bool afterKey = false;
};

} // namespace zintrel::host
