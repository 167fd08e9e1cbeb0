#include "host/validator/CheckReport.h"

#include "host/validator/JsonText.h"

#include <algorithm>
#include <cstdio>

namespace zintrel::host {

namespace {

constexpr int nameWidth = 38;

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // XML 1.0 has no place for other control characters.
            out += static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' ? '?' : c;
        }
    }
    return out;
}

std::string seconds(double milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", milliseconds / 1000.0);
    return text;
}

std::string failureText(const CheckResult& result) {
    std::string text = result.message;
    if (!result.expected.empty() || !result.got.empty()) {
        text += ": expected " + result.expected + ", got " + result.got;
    }
    return text;
}

} // namespace

void CheckReport::add(const Check& check, CheckResult result) {
    entries.push_back({check.proves, check.perModule ? check.module : -1, check.moduleName, std::move(result)});
}

int CheckReport::counting(bool (CheckResult::*holds)() const noexcept) const noexcept {
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [holds](const Entry& entry) { return (entry.result.*holds)(); }));
}

int CheckReport::passed() const noexcept { return counting(&CheckResult::passed); }

int CheckReport::failed() const noexcept { return counting(&CheckResult::broke); }

int CheckReport::skipped() const noexcept { return counting(&CheckResult::skipped); }

std::string CheckReport::reproduce(const CheckResult& result) const {
    return "reproduce with --seed " + std::to_string(seed) + " --only '" + result.name + "'";
}

std::string CheckReport::line(const Check& check, const CheckResult& result) const {
    char head[64];
    std::snprintf(head, sizeof head, "%-8s%-*s", outcomeName(result.outcome), nameWidth, result.name.c_str());
    const std::string label = check.moduleLabel();
    const std::string module = label.empty() ? "" : label + ": ";
    if (result.passed()) {
        return std::string(head) + module + (result.message.empty() ? check.proves : result.message);
    }
    if (result.skipped()) {
        return std::string(head) + module + result.message;
    }
    return std::string(head) + module + failureText(result) + " (" + reproduce(result) + ")";
}

std::string CheckReport::summary() const {
    return std::to_string(passed()) + " passed, " + std::to_string(failed()) + " failed, " +
           std::to_string(skipped()) + " skipped";
}

std::string CheckReport::json() const {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const Entry& entry : entries) {
        const CheckResult& result = entry.result;
        nlohmann::ordered_json check = {{"name", result.name}, {"outcome", outcomeName(result.outcome)}};
        if (entry.module >= 0) {
            check["module"] = entry.module;
            check["moduleName"] = entry.moduleName;
        }
        check["proves"] = entry.proves;
        check["message"] = result.message;
        check["expected"] = result.expected;
        check["got"] = result.got;
        check["milliseconds"] = result.milliseconds;
        // What the library printed: the first bytes only, and the count.
        check["output"] = result.output;
        check["outputBytes"] = result.outputBytes;
        checks.push_back(std::move(check));
    }
    const nlohmann::ordered_json report = {{"library", libraryPath}, {"seed", seed},         {"checks", checks},
                                           {"passed", passed()},     {"failed", failed()}, {"skipped", skipped()}};
    return jsonText(report);
}

std::string CheckReport::junitXml() const {
    const auto countOf = [this](CheckOutcome outcome) {
        return std::count_if(entries.begin(), entries.end(),
                             [outcome](const Entry& entry) { return entry.result.outcome == outcome; });
    };
    double total = 0.0;
    for (const Entry& entry : entries) {
        total += entry.result.milliseconds;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites>\n";
    xml += "  <testsuite name=\"zintrel-host check\" tests=\"" + std::to_string(entries.size()) + "\" failures=\"" +
           std::to_string(countOf(CheckOutcome::fail)) + "\" errors=\"" +
           std::to_string(countOf(CheckOutcome::crash) + countOf(CheckOutcome::timeout)) + "\" skipped=\"" +
           std::to_string(countOf(CheckOutcome::skip)) + "\" time=\"" +
           seconds(total) + "\">\n";
    xml += "    <properties>\n";
    xml += "      <property name=\"library\" value=\"" + xmlEscaped(libraryPath) + "\"/>\n";
    xml += "      <property name=\"seed\" value=\"" + std::to_string(seed) + "\"/>\n";
    xml += "    </properties>\n";
    for (const Entry& entry : entries) {
        const CheckResult& result = entry.result;
        const std::size_t dot = result.name.find('.');
        std::string group = dot == std::string::npos ? result.name : result.name.substr(0, dot);
        if (entry.module >= 0) {
            group += ".module-" + std::to_string(entry.module); // one class per module, so names stay unique
        }
        xml += "    <testcase classname=\"zintrel-host." + xmlEscaped(group) + "\" name=\"" + xmlEscaped(result.name) +
               "\" time=\"" + seconds(result.milliseconds) + "\"";
        std::string body;
        if (result.skipped()) {
            body += "      <skipped message=\"" + xmlEscaped(result.message) + "\"/>\n";
        } else if (!result.passed()) {
            const std::string element = result.outcome == CheckOutcome::fail ? "failure" : "error";
            body += "      <" + element + " type=\"" + outcomeName(result.outcome) + "\" message=\"" +
                    xmlEscaped(failureText(result)) + "\">" + xmlEscaped(entry.proves + "\n" + reproduce(result)) +
                    "</" + element + ">\n";
        }
        if (!result.output.empty()) {
            body += "      <system-out>" + xmlEscaped(result.output) + "</system-out>\n";
        }
        xml += body.empty() ? "/>\n" : ">\n" + body + "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

} // namespace zintrel::host
