#include "host/fuzz/FuzzStep.h"

#include "host/fuzz/PortableRandom.h"
#include "host/kit/HostPin.h"
#include "host/kit/OrdinalText.h"

#include <bit>
#include <cstdio>
#include <limits>

namespace zintrel::host {

NLOHMANN_JSON_SERIALIZE_ENUM(StepKind, {{StepKind::makeProcessing, "makeProcessing"},
                                        {StepKind::makeGui, "makeGui"},
                                        {StepKind::end, "end"},
                                        {StepKind::open, "open"},
                                        {StepKind::sampleRate, "sampleRate"},
                                        {StepKind::blockSize, "blockSize"},
                                        {StepKind::declarationWalk, "declarationWalk"},
                                        {StepKind::functionInfo, "functionInfo"},
                                        {StepKind::moduleProperties, "moduleProperties"},
                                        {StepKind::pinChange, "pinChange"},
                                        {StepKind::reportBack, "reportBack"},
                                        {StepKind::textAnswer, "textAnswer"},
                                        {StepKind::guiOpcode, "guiOpcode"},
                                        {StepKind::statusEvent, "statusEvent"},
                                        {StepKind::postedCalls, "postedCalls"},
                                        {StepKind::guiTableOpcode, "guiTableOpcode"},
                                        {StepKind::allocationFailure, "allocationFailure"},
                                        {StepKind::threadCreations, "threadCreations"}})
NLOHMANN_JSON_SERIALIZE_ENUM(PinCountForm, {{PinCountForm::honest, "honest"},
                                            {PinCountForm::fewer, "fewer"},
                                            {PinCountForm::zero, "zero"},
                                            {PinCountForm::more, "more"},
                                            {PinCountForm::huge, "huge"},
                                            {PinCountForm::largest, "largest"}})
NLOHMANN_JSON_SERIALIZE_ENUM(ValueForm, {{ValueForm::zero, "zero"},
                                         {ValueForm::one, "one"},
                                         {ValueForm::minusOne, "minusOne"},
                                         {ValueForm::low, "low"},
                                         {ValueForm::high, "high"},
                                         {ValueForm::nan, "nan"},
                                         {ValueForm::denormal, "denormal"},
                                         {ValueForm::infinity, "infinity"},
                                         {ValueForm::random, "random"}})
NLOHMANN_JSON_SERIALIZE_ENUM(TextShape, {{TextShape::none, "none"},
                                         {TextShape::empty, "empty"},
                                         {TextShape::oneItem, "oneItem"},
                                         {TextShape::commasOnly, "commasOnly"},
                                         {TextShape::range, "range"},
                                         {TextShape::nonAscii, "nonAscii"},
                                         {TextShape::items, "items"},
                                         {TextShape::longList, "longList"}})
NLOHMANN_JSON_SERIALIZE_ENUM(TextCountAnswer, {{TextCountAnswer::honest, "honest"},
                                               {TextCountAnswer::negative, "-1"},
                                               {TextCountAnswer::zero, "0"},
                                               {TextCountAnswer::huge, "huge"},
                                               {TextCountAnswer::unterminated, "unterminated"},
                                               {TextCountAnswer::fixed, "fewerThanAnnounced"}})

namespace {

// "40 000" for 40000: the sentences' way with large numbers.
std::string grouped(std::int64_t number) {
    const std::string digits = std::to_string(number < 0 ? -number : number);
    std::string text = number < 0 ? "-" : "";
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0) {
            text += ' ';
        }
        text += digits[at];
    }
    return text;
}

std::string floatWords(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string textWords(const FuzzStep& step) {
    const std::size_t characters = stepText(step).size();
    const std::string length = grouped(static_cast<std::int64_t>(characters));
    if (characters == 0 && step.text != TextShape::none) {
        return "an empty text";
    }
    switch (step.text) {
    case TextShape::none: return "";
    case TextShape::empty: return "an empty text";
    case TextShape::oneItem: return "a one-item text";
    case TextShape::commasOnly: return "a text of " + length + " commas";
    case TextShape::range: return "a range text";
    case TextShape::nonAscii: return "a " + length + "-character non-ASCII list text";
    case TextShape::items: return "a " + length + "-character list text of short items";
    case TextShape::longList: return "a " + length + "-character list text";
    }
    return "";
}

std::string answerWords(const FuzzStep& step) {
    switch (step.answer) {
    case TextCountAnswer::honest: return "an honest count";
    case TextCountAnswer::negative: return "-1";
    case TextCountAnswer::zero: return "0";
    case TextCountAnswer::huge: return "0x7FFFFFFF";
    case TextCountAnswer::unterminated: return "a text without its zero";
    case TextCountAnswer::fixed: return "a count of " + std::to_string(step.length) + " whatever the text";
    }
    return "";
}

std::string countWords(const FuzzStep& step) {
    switch (step.count) {
    case PinCountForm::honest: return "the honest pin count";
    case PinCountForm::fewer: return "a pin count " + std::to_string(1 + step.bits % 4) + " below the honest one";
    case PinCountForm::zero: return "a pin count of 0";
    case PinCountForm::more: return "a pin count " + std::to_string(1 + step.bits % 64) + " above the honest one";
    case PinCountForm::huge: return "a pin count of 100 000";
    case PinCountForm::largest: return "a pin count of 2 147 483 647";
    }
    return "";
}

std::u16string nonAsciiText(std::size_t characters, std::uint32_t bits) {
    // A fullwidth comma (not a separator), accented letters, a CJK character
    // and a surrogate pair, between plain commas.
    static const std::u16string pieces[] = {u"\u00E9t\u00E9", u"\uFF0C", u"\u65E5\u672C", u"\U0001F600", u"\u00DF"};
    PortableRandom random(bits);
    std::u16string text;
    while (text.size() < characters) {
        text += pieces[random.below(5)];
        text += u',';
    }
    text.resize(characters);
    return text;
}

std::u16string shortItems(std::size_t characters, std::uint32_t bits) {
    PortableRandom random(bits);
    std::u16string text;
    while (text.size() < characters) {
        text += static_cast<char16_t>(u'a' + random.below(26));
        if (random.chance(1, 3)) {
            text += u',';
        }
    }
    text.resize(characters);
    return text;
}

} // namespace

const char* stepKindName(StepKind kind) noexcept {
    switch (kind) {
    case StepKind::makeProcessing: return "makeProcessing";
    case StepKind::makeGui: return "makeGui";
    case StepKind::end: return "end";
    case StepKind::open: return "open";
    case StepKind::sampleRate: return "sampleRate";
    case StepKind::blockSize: return "blockSize";
    case StepKind::declarationWalk: return "declarationWalk";
    case StepKind::functionInfo: return "functionInfo";
    case StepKind::moduleProperties: return "moduleProperties";
    case StepKind::pinChange: return "pinChange";
    case StepKind::reportBack: return "reportBack";
    case StepKind::textAnswer: return "textAnswer";
    case StepKind::guiOpcode: return "guiOpcode";
    case StepKind::statusEvent: return "statusEvent";
    case StepKind::postedCalls: return "postedCalls";
    case StepKind::guiTableOpcode: return "guiTableOpcode";
    case StepKind::allocationFailure: return "allocationFailure";
    case StepKind::threadCreations: return "threadCreations";
    }
    return "?";
}

bool namesInstance(StepKind kind) noexcept {
    return kind != StepKind::moduleProperties && kind != StepKind::reportBack && kind != StepKind::textAnswer &&
           kind != StepKind::allocationFailure && kind != StepKind::threadCreations;
}

std::int32_t stepOpcodeIndex(const FuzzStep& step) noexcept {
    if (step.length == 0) {
        return static_cast<std::int32_t>(step.bits & 1u);
    }
    return static_cast<std::int32_t>(step.bits % 64);
}

std::int32_t stepOpcodeValue(const FuzzStep& step) noexcept {
    return static_cast<std::int32_t>((step.bits >> 8) % 1024);
}

std::string instanceName(int instance) {
    const std::string letter(1, static_cast<char>('A' + instance % 26));
    return instance < 26 ? letter : letter + std::to_string(instance / 26);
}

std::u16string stepText(const FuzzStep& step) {
    const auto length = static_cast<std::size_t>(step.length < 0 ? 0 : step.length);
    switch (step.text) {
    // No text and an empty one read the same: no characters.
    case TextShape::none:
    case TextShape::empty: return u"";
    case TextShape::oneItem: return u"one";
    case TextShape::commasOnly: return std::u16string(length == 0 ? 1 : length, u',');
    case TextShape::range: {
        const std::string text = "range 0," + std::to_string(step.bits % 100000);
        return std::u16string(text.begin(), text.end());
    }
    case TextShape::nonAscii: return nonAsciiText(length, step.bits);
    case TextShape::items: return shortItems(length, step.bits);
    case TextShape::longList: return length == 0 ? u"" : HostPin::longListText(length).substr(0, length);
    }
    return u"";
}

float stepFloat(const FuzzStep& step) noexcept {
    switch (step.value) {
    case ValueForm::zero: return 0.0f;
    case ValueForm::one: return 1.0f;
    case ValueForm::minusOne: return -1.0f;
    case ValueForm::low: return std::numeric_limits<float>::lowest();
    case ValueForm::high: return std::numeric_limits<float>::max();
    case ValueForm::nan: return std::numeric_limits<float>::quiet_NaN();
    case ValueForm::denormal: return std::numeric_limits<float>::denorm_min();
    case ValueForm::infinity: return std::numeric_limits<float>::infinity();
    case ValueForm::random: return static_cast<float>(step.bits % 2001) / 1000.0f - 0.5f;
    }
    return 0.0f;
}

std::int32_t stepInteger(const FuzzStep& step) noexcept {
    switch (step.value) {
    case ValueForm::zero: return 0;
    case ValueForm::one: return 1;
    case ValueForm::minusOne: return -1;
    case ValueForm::low: return std::numeric_limits<std::int32_t>::min();
    case ValueForm::high: return std::numeric_limits<std::int32_t>::max();
    case ValueForm::nan:
    case ValueForm::denormal:
    case ValueForm::infinity: return std::bit_cast<std::int32_t>(stepFloat(step));
    case ValueForm::random: return static_cast<std::int32_t>(step.bits % 64);
    }
    return 0;
}

std::int32_t stepPinCount(const FuzzStep& step, std::int32_t honest) noexcept {
    switch (step.count) {
    case PinCountForm::honest: return honest;
    case PinCountForm::fewer: {
        const auto fewer = honest - static_cast<std::int32_t>(1 + step.bits % 4);
        return fewer < 0 ? 0 : fewer;
    }
    case PinCountForm::zero: return 0;
    case PinCountForm::more: return honest + static_cast<std::int32_t>(1 + step.bits % 64);
    case PinCountForm::huge: return 100000;
    case PinCountForm::largest: return std::numeric_limits<std::int32_t>::max();
    }
    return honest;
}

std::string describeStep(const FuzzStep& step, std::span<const StepPin> guiPins) {
    const std::string who = instanceName(step.instance);
    switch (step.kind) {
    case StepKind::makeProcessing: return "make processing-side instance " + who;
    case StepKind::makeGui: return "make GUI instance " + who;
    case StepKind::end: return "end " + who;
    case StepKind::open: return "open " + who + " with " + countWords(step);
    case StepKind::sampleRate: return "set the sample rate of " + who + " to " + grouped(8000 + step.bits % 184001);
    case StepKind::blockSize: return "set the block size of " + who + " to " + grouped(1 + step.bits % 4096);
    case StepKind::declarationWalk: return "walk the pin declarations of " + who;
    case StepKind::functionInfo: return "ask " + who + " for its process function (opcode 13)";
    case StepKind::moduleProperties: return "ask for the properties of module " + std::to_string(step.length);
    case StepKind::pinChange: {
        const std::string text = textWords(step);
        if (guiPins.empty()) {
            return "change GUI pin #" + std::to_string(step.pin) + " of " + who + " to " + floatWords(stepFloat(step)) +
                   " (a float pin) or " + std::to_string(stepInteger(step)) + (text.empty() ? "" : " with " + text);
        }
        const StepPin& pin = guiPins[static_cast<std::size_t>(step.pin) % guiPins.size()];
        return "change pin " + std::to_string(pin.index) + " of " + who + " to " +
               (pin.holdsFloat ? floatWords(stepFloat(step)) : std::to_string(stepInteger(step))) +
               (pin.holdsFloat || text.empty() ? "" : " with " + text);
    }
    case StepKind::reportBack: return step.on ? "report pin writes back at once" : "stop reporting pin writes back";
    case StepKind::textAnswer: return "answer request 17 with " + answerWords(step);
    case StepKind::guiOpcode: return "send GUI opcode " + std::to_string(step.length) + " to " + who;
    case StepKind::statusEvent:
        return "send " + who + " a status event: status " + std::to_string(step.length) + " for pin #" +
               std::to_string(step.pin) + " of those its last open gave it";
    case StepKind::postedCalls: return "deliver to " + who + " the events it posted";
    case StepKind::guiTableOpcode:
        return "send GUI opcode " + std::to_string(step.length) + " to " + who + " with index " +
               std::to_string(stepOpcodeIndex(step)) + " and value " + std::to_string(stepOpcodeValue(step));
    case StepKind::allocationFailure:
        return step.on ? "make every allocation of the library fail from the " + ordinalText(step.length) +
                             " from now, to the last step"
                       : "make the library's " + ordinalText(step.length) + " allocation from now fail";
    case StepKind::threadCreations:
        return "make and end " + std::to_string(step.length) + (step.on ? " GUI" : " processing-side") +
               (step.length == 1 ? " instance" : " instances") + " on a second thread while the next step plays";
    }
    return "?";
}

void to_json(nlohmann::json& json, const FuzzStep& step) {
    json = {{"do", step.kind}};
    switch (step.kind) {
    case StepKind::moduleProperties: json["module"] = step.length; return;
    case StepKind::reportBack: json["on"] = step.on; return;
    case StepKind::allocationFailure:
        json["allocation"] = step.length;
        json["on"] = step.on;
        return;
    case StepKind::threadCreations:
        json["instances"] = step.length;
        json["on"] = step.on;
        return;
    case StepKind::textAnswer:
        json["answer"] = step.answer;
        json["fixedCount"] = step.length;
        return;
    default: break;
    }
    json["instance"] = instanceName(step.instance);
    if (step.kind == StepKind::guiOpcode) {
        json["opcode"] = step.length;
    }
    if (step.kind == StepKind::guiTableOpcode) {
        json["opcode"] = step.length;
        json["bits"] = step.bits;
    }
    if (step.kind == StepKind::statusEvent) {
        json["pin"] = step.pin;
        json["status"] = step.length;
    }
    if (step.kind == StepKind::open) {
        json["count"] = step.count;
        json["bits"] = step.bits;
    }
    if (step.kind == StepKind::sampleRate || step.kind == StepKind::blockSize) {
        json["bits"] = step.bits;
    }
    if (step.kind == StepKind::pinChange) {
        json["pin"] = step.pin;
        json["value"] = step.value;
        json["text"] = step.text;
        json["length"] = step.length;
        json["bits"] = step.bits;
    }
}

void from_json(const nlohmann::json& json, FuzzStep& step) {
    step = FuzzStep{};
    step.kind = json.at("do").get<StepKind>();
    if (!json.at("do").is_string() || json.at("do").get<std::string>() != stepKindName(step.kind)) {
        throw nlohmann::json::other_error::create(501, "a step's \"do\" names no action", &json);
    }
    if (json.contains("instance")) {
        const std::string name = json.at("instance").get<std::string>();
        if (name.empty() || name[0] < 'A' || name[0] > 'Z') {
            throw nlohmann::json::other_error::create(501, "a step names no instance", &json);
        }
        const std::string round = name.substr(1);
        if (round.size() > 3 || round.find_first_not_of("0123456789") != std::string::npos) {
            throw nlohmann::json::other_error::create(501, "a step names no instance", &json);
        }
        step.instance = (name[0] - 'A') + (round.empty() ? 0 : 26 * std::stoi(round));
    }
    for (const char* name : {"module", "length", "fixedCount", "opcode", "status", "allocation", "instances"}) {
        if (json.contains(name)) {
            step.length = json.at(name).get<std::int32_t>();
            break;
        }
    }
    step.on = json.value("on", false);
    step.answer = json.value("answer", TextCountAnswer::honest);
    step.count = json.value("count", PinCountForm::honest);
    step.bits = json.value("bits", std::uint32_t{0});
    step.pin = json.value("pin", 0);
    step.value = json.value("value", ValueForm::zero);
    step.text = json.value("text", TextShape::none);
    if (step.length < -1000000 || step.length > 1000000) {
        throw nlohmann::json::other_error::create(501, "a step's length or number is out of bounds", &json);
    }
}

nlohmann::json pinsJson(std::span<const StepPin> pins) {
    nlohmann::json list = nlohmann::json::array();
    for (const StepPin& pin : pins) {
        list.push_back({{"index", pin.index}, {"float", pin.holdsFloat}});
    }
    return list;
}

std::vector<StepPin> pinsFrom(const nlohmann::json& json) {
    std::vector<StepPin> pins;
    if (json.is_array()) {
        for (const nlohmann::json& pin : json) {
            pins.push_back({pin.value("index", 0), pin.value("float", false)});
        }
    }
    return pins;
}

nlohmann::json sequenceJson(const FuzzSequence& sequence) {
    nlohmann::json steps = nlohmann::json::array();
    for (const FuzzStep& step : sequence.steps) {
        steps.push_back(step);
    }
    return steps;
}

FuzzSequence sequenceFrom(const nlohmann::json& steps) {
    FuzzSequence sequence;
    for (const nlohmann::json& step : steps) {
        sequence.steps.push_back(step.get<FuzzStep>());
    }
    return sequence;
}

} // namespace zintrel::host
