/*
 * Collects the results of a run in the order they are added and turns them into a terminal line
 * per check, a closing summary, a JSON document and a JUnit XML document. `add` copies what it
 * needs of the check into an entry, and the counts and both documents are computed from those
 * entries on each call. `line` works from its arguments and the run's settings, so a check can be
 * printed before it is added. The seed, the run's own options and the total time have to be in
 * place before the output that shows them.
 */
#include "host/validator/CheckReport.h"

#include "host/validator/JsonText.h"
#include "host/ReportText.h"
#include "host/WrappedText.h"

#include <algorithm>
#include <cstdio>

namespace zintrel::host {

namespace {

// The longest outcome word, TIMEOUT, has seven letters, so eight columns leave one space after it.
// The 10 in `detailsColumn` is the eight characters of `timeText` plus two spaces, which puts the
// details at column 56.
constexpr int outcomeWidth = 8;
constexpr int nameWidth = 38;
// Where a check's details begin, after its outcome, name and time: and
// where their wrapped lines begin.
constexpr std::size_t detailsColumn = outcomeWidth + nameWidth + 10;

// The outcome word in its column; coloured, for a terminal.
std::string outcomeColumn(CheckOutcome outcome, bool colour) {
    const std::string word = outcomeName(outcome);
    // PASS gets four spaces and TIMEOUT one; a word of eight letters or more would still get one
    // space and push the rest of the line right.
    const std::string padding(outcomeWidth > word.size() ? outcomeWidth - word.size() : 1, ' ');
    if (!colour) {
        return word + padding;
    }
    const char* shade = outcome == CheckOutcome::pass   ? "\033[32m"
                        : outcome == CheckOutcome::skip ? "\033[33m"
                                                        : "\033[1;31m";
    return shade + word + "\033[0m" + padding;
}

std::string timeText(double milliseconds) {
    char text[32];
    // 210 ms becomes 0.21 s padded to eight characters; from 1000 s on the number outgrows its six
    // places and the details start further right.
    std::snprintf(text, sizeof text, "%6.2f s", milliseconds / 1000.0);
    return text;
}

// A word of a command for a POSIX shell: as it is when nothing in it is
// special there, otherwise in single quotes.
std::string shellWord(const std::string& word) {
    // An empty word is not plain: bare, it would vanish from the command, while quoted it stays an
    // argument of its own.
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789_./:@%+=,-") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A JUnit time attribute: seconds, to the millisecond.
std::string junitTime(double milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", milliseconds / 1000.0);
    return text;
}

std::string failureText(const CheckResult& result) {
    std::string text = result.message;
    // Some failures, a timeout for one, carry no expectation, and then the message stands alone.
    if (!result.expected.empty() || !result.got.empty()) {
        text += ": expected " + result.expected + ", got " + result.got;
    }
    return text;
}

} // namespace

// The check's texts are copied, so the check need not outlive the report. Module -1 marks a
// library-wide check whatever its own `module` holds; the documents and the command test for it
// with `>= 0`, since 0 is a module index like any other.
void CheckReport::add(const Check& check, CheckResult result) {
    entries.push_back({check.proves, check.perModule ? check.module : -1, check.moduleName, std::move(result)});
}

// Takes one of the `CheckResult` predicates as a member pointer, so the three counts follow the
// same tests that `line` applies to a single result.
int CheckReport::counting(bool (CheckResult::*holds)() const noexcept) const noexcept {
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [holds](const Entry& entry) { return (entry.result.*holds)(); }));
}

int CheckReport::passed() const noexcept { return counting(&CheckResult::passed); }

int CheckReport::failed() const noexcept { return counting(&CheckResult::broke); }

int CheckReport::skipped() const noexcept { return counting(&CheckResult::skipped); }

// The options are appended as they are to the end of the command, so they have to start with a
// space and already be quoted for a shell.
void CheckReport::describeRun(std::string version, std::string reproducingOptions) {
    toolVersion = std::move(version);
    runOptions = std::move(reproducingOptions);
}

std::string CheckReport::reproducingOptions(const std::string& name, std::int32_t module) const {
    return "--seed " + std::to_string(seed) + " --only " + shellWord(name) +
           (module >= 0 ? " --module " + std::to_string(module) : "") + runOptions;
}

std::string CheckReport::reproducingCommand(const std::string& name, std::int32_t module) const {
    return "zintrel-host check " + shellWord(libraryPath) + " " + reproducingOptions(name, module);
}

std::string CheckReport::wrapped(const std::string& text, std::size_t indent) {
    return wrappedText(text, width, indent);
}

std::string CheckReport::line(const Check& check, const CheckResult& result, bool colour) const {
    char name[64];
    // Pads the name to 38 characters; a longer one keeps up to 63, what the buffer holds, and
    // moves the details past their column on the first line.
    std::snprintf(name, sizeof name, "%-*s", nameWidth, result.name.c_str());
    // Wrapped uncoloured, so that the escape sequences count no width.
    const std::string plainHead = outcomeColumn(result.outcome, false) + name + timeText(result.milliseconds) + "  ";
    const std::string label = check.moduleLabel();
    const std::string module = label.empty() ? "" : label + ": ";
    std::string details;
    if (result.passed()) {
        details = module + (result.message.empty() ? check.proves : result.message);
    } else if (result.skipped()) {
        details = module + result.message;
    } else {
        // The line gives the options alone; the JSON and JUnit documents carry the whole command.
        details = module + failureText(result) + " (reproduce with " +
                  reproducingOptions(result.name, check.perModule ? check.module : -1) + ")";
    }
    // The details carry the library's texts (its module's name, what it
    // answered, what it printed): escaped, so none can break or colour a line.
    std::string text = wrapped(plainHead + escapedText(details), detailsColumn);
    if (colour) {
        // The first eight characters are exactly the uncoloured outcome column, as no outcome word
        // fills it, so the swap adds colour without moving anything. It has to come after escaping
        // and wrapping, which would otherwise treat the escape sequences as text.
        text.replace(0, outcomeWidth, outcomeColumn(result.outcome, true));
    }
    return text;
}

// The time is the one set for the whole run, not the sum of the checks' times, and reads 0.00 s
// until it is set.
std::string CheckReport::summary() const {
    char total[48];
    std::snprintf(total, sizeof total, " in %.2f s", totalMilliseconds / 1000.0);
    return std::to_string(passed()) + " passed, " + std::to_string(failed()) + " failed, " + std::to_string(skipped()) +
           " skipped" + total;
}

std::string CheckReport::json() const {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const Entry& entry : entries) {
        const CheckResult& result = entry.result;
        // A braced list of pairs that each begin with a string becomes a JSON object, and the
        // ordered type keeps the keys in the order written here.
        nlohmann::ordered_json check = {{"name", result.name}, {"outcome", outcomeName(result.outcome)}};
        // A library-wide check has no module keys at all, so a reader does not meet the internal
        // -1.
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
        if (result.broke()) {
            check["reproduce"] = reproducingCommand(result.name, entry.module);
        }
        checks.push_back(std::move(check));
    }
    // `failed` takes in crashes and timeouts here, which the JUnit counts keep apart; each check's
    // `outcome` still tells which it was.
    const nlohmann::ordered_json report = {{"library", libraryPath}, {"seed", seed},
                                           {"checks", checks},       {"passed", passed()},
                                           {"failed", failed()},     {"skipped", skipped()},
                                           {"version", toolVersion}, {"milliseconds", totalMilliseconds}};
    return jsonText(report);
}

std::string CheckReport::junitXml() const {
    // `failed()` lumps three outcomes together, whereas JUnit separates failures from errors, so
    // each outcome is counted by itself. One FAIL, one CRASH and two TIMEOUTs give 1 failure and 3
    // errors.
    const auto countOf = [this](CheckOutcome outcome) {
        return std::count_if(entries.begin(), entries.end(),
                             [outcome](const Entry& entry) { return entry.result.outcome == outcome; });
    };
    // The suite's time is the sum of its cases' times, so it can differ from the run's total in
    // the summary.
    double total = 0.0;
    for (const Entry& entry : entries) {
        total += entry.result.milliseconds;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites>\n";
    xml += "  <testsuite name=\"zintrel-host check\" tests=\"" + std::to_string(entries.size()) + "\" failures=\"" +
           std::to_string(countOf(CheckOutcome::fail)) + "\" errors=\"" +
           std::to_string(countOf(CheckOutcome::crash) + countOf(CheckOutcome::timeout)) + "\" skipped=\"" +
           std::to_string(countOf(CheckOutcome::skip)) + "\" time=\"" + junitTime(total) + "\">\n";
    xml += "    <properties>\n";
    xml += "      <property name=\"library\" value=\"" + xmlText(libraryPath) + "\"/>\n";
    xml += "      <property name=\"seed\" value=\"" + std::to_string(seed) + "\"/>\n";
    xml += "    </properties>\n";
    for (const Entry& entry : entries) {
        const CheckResult& result = entry.result;
        // The part before the first dot becomes the class: `a.b` on module 1 gives
        // `zintrel-host.a.module-1`, and a name without a dot is its own group.
        const std::size_t dot = result.name.find('.');
        std::string group = dot == std::string::npos ? result.name : result.name.substr(0, dot);
        if (entry.module >= 0) {
            group += ".module-" + std::to_string(entry.module); // one class per module, so names stay unique
        }
        xml += "    <testcase classname=\"zintrel-host." + xmlText(group) + "\" name=\"" + xmlText(result.name) +
               "\" time=\"" + junitTime(result.milliseconds) + "\"";
        std::string body;
        if (result.skipped()) {
            body += "      <skipped message=\"" + xmlText(result.message) + "\"/>\n";
        } else if (!result.passed()) {
            // This choice has to match the counts in the suite's opening tag: FAIL is a failure,
            // CRASH and TIMEOUT are errors.
            const std::string element = result.outcome == CheckOutcome::fail ? "failure" : "error";
            body += "      <" + element + " type=\"" + outcomeName(result.outcome) + "\" message=\"" +
                    xmlText(failureText(result)) + "\">" +
                    xmlText(entry.proves + "\n" + reproducingCommand(result.name, entry.module)) + "</" + element +
                    ">\n";
        }
        // Output is attached whatever the outcome, so a passing check that printed something has a
        // body too.
        if (!result.output.empty()) {
            body += "      <system-out>" + xmlText(result.output) + "</system-out>\n";
        }
        // The opening tag was left unfinished above: without a body it closes itself, otherwise it
        // is completed here and the body follows.
        xml += body.empty() ? "/>\n" : ">\n" + body + "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

} // namespace zintrel::host
