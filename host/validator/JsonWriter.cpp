/*
 * Appends JSON to one string as the calls come in. Each value or key first passes through
 * beforeValue, which decides from the innermost open level whether a comma is due.
 */
#include "host/validator/JsonWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zintrel::host {

// For {"a": 1, "b": 2}: key a finds the level's first flag set, clears it and writes no comma; the
// value 1 only clears afterKey; key b finds the flag clear and writes ", ".
void JsonWriter::beforeValue() {
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (!firstInLevel.empty()) {
        if (!firstInLevel.back()) {
            out += ", ";
        }
        firstInLevel.back() = false;
    }
}

JsonWriter& JsonWriter::beginObject() {
    // Settles the comma in the enclosing level, so it must come before the new level is pushed.
    beforeValue();
    out += '{';
    firstInLevel.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    // Needs a level opened by beginObject: pop_back on an empty vector is undefined.
    firstInLevel.pop_back();
    out += '}';
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    out += '[';
    firstInLevel.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    firstInLevel.pop_back();
    out += ']';
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    out += quoted(name);
    out += ": ";
    // The next value belongs to this key and must not get a comma of its own.
    afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    beforeValue();
    out += quoted(text);
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
    beforeValue();
    out += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    beforeValue();
    if (!std::isfinite(number)) {
        out += "null"; // JSON has no NaN or infinity
        return *this;
    }
    // The shortest decimal that reads back as the same number.
    char text[40];
    // Seventeen significant digits are enough for any double, so the loop always ends on an exact
    // text. 0.1 stops at one digit, and 100 becomes 1e+02, which is valid JSON.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, number);
        if (std::strtod(text, nullptr) == number) {
            break;
        }
    }
    out += text;
    return *this;
}

JsonWriter& JsonWriter::value(bool truth) {
    beforeValue();
    out += truth ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    beforeValue();
    out += "null";
    return *this;
}

std::string JsonWriter::quoted(std::string_view text) {
    std::string result = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': result += "\\\""; break;
        case '\\': result += "\\\\"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        default:
            // The cast keeps bytes from 0x80 up, negative where char is signed, out of this
            // branch; they are copied unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
                result += escape;
            } else {
                result += c;
            }
        }
    }
    return result + "\"";
}

} // namespace zintrel::host
