/*
 * Names the outcomes and turns a result into one line of text and back, for the way from a child
 * process to the validator. encode escapes the fields and joins them with bare tabs; decode looks
 * for the marker, splits at the bare tabs and undoes the escapes. Both have to agree on the
 * marker, the field order and the outcome words. The time and the captured output are not part of
 * the line.
 */
#include "host/validator/CheckResult.h"

#include <vector>

namespace zintrel::host {

namespace {

constexpr const char* marker = "zintrel-check-result\t";

std::string escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::vector<std::string> splitFields(const std::string& line) {
    // Starting with one field and adding one per tab keeps empty fields, so a result without
    // expectation or modules still splits into six.
    std::vector<std::string> fields(1);
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && at + 1 < line.size()) {
            const char next = line[++at];
            // Any other escaped character stands for itself, which is how a doubled backslash
            // becomes one again.
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

} // namespace

const char* outcomeName(CheckOutcome outcome) noexcept {
    switch (outcome) {
    case CheckOutcome::pass: return "PASS";
    case CheckOutcome::fail: return "FAIL";
    case CheckOutcome::crash: return "CRASH";
    case CheckOutcome::timeout: return "TIMEOUT";
    case CheckOutcome::skip: return "SKIP";
    }
    return "FAIL";
}

namespace {

// The module names travel as one field, a line each.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        joined += line + '\n';
    }
    return joined;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Takes only lines that end in a line feed, as joinedLines writes them: an empty name
    // survives, and an empty text gives no lines.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

std::string CheckResult::encode() const {
    return std::string(marker) + escape(name) + '\t' + outcomeName(outcome) + '\t' + escape(message) + '\t' +
           escape(expected) + '\t' + escape(got) + '\t' + escape(joinedLines(modules)) + '\n';
}

std::optional<CheckResult> CheckResult::decode(const std::string& output) {
    const std::size_t start = output.find(marker);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t bodyStart = start + std::string(marker).size();
    std::size_t end = output.find('\n', bodyStart);
    std::string body = output.substr(bodyStart, end == std::string::npos ? std::string::npos : end - bodyStart);
    // escape writes a carriage return inside a field as two characters, so a bare one here belongs
    // to the line end.
    if (!body.empty() && body.back() == '\r') {
        body.pop_back();
    }
    const std::vector<std::string> fields = splitFields(body);
    if (fields.size() != 6) {
        return std::nullopt;
    }
    CheckResult result;
    result.name = fields[0];
    // An outcome word that matches none leaves the default, a failure, so a garbled line cannot
    // pass.
    for (const CheckOutcome outcome :
         {CheckOutcome::pass, CheckOutcome::fail, CheckOutcome::crash, CheckOutcome::timeout, CheckOutcome::skip}) {
        if (fields[1] == outcomeName(outcome)) {
            result.outcome = outcome;
        }
    }
    result.message = fields[2];
    result.expected = fields[3];
    result.got = fields[4];
    result.modules = splitLines(fields[5]);
    return result;
}

} // namespace zintrel::host
