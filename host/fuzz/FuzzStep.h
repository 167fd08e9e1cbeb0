#pragma once

#include "host/kit/TextCountAnswer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zintrel::host {

// What one host action of a fuzz sequence does.
enum class StepKind {
    makeProcessing,    // makeModule for the processing side: a new instance, named by its letter
    makeGui,           // makeModule for the GUI side
    end,               // opcode 1 of an instance of either side: the host forgets it
    open,              // processing opcode 0, with the pin count the host answers; again is a re-open
    sampleRate,        // processing opcode 2 with a sample rate
    blockSize,         // processing opcode 3 with a block size
    declarationWalk,   // processing opcode 6 from index 0 until a refusal
    functionInfo,      // processing opcode 13
    moduleProperties,  // getModuleProperties for an index, ours or past the last
    pinChange,         // a GUI pin's new value (and text), then GUI opcode 7 for it
    reportBack,        // the host reports pin writes back at once, or stops doing so
    textAnswer,        // how the host answers request 17 from now on
    guiOpcode,         // a GUI opcode outside the dispatcher's table (13, 100, -1, ...), which must answer 0
    statusEvent,       // a pin status event for one of the pins the processing-side instance's last open gave it
    postedCalls,       // the events the processing-side instance posted (request 19), delivered back to it
    guiTableOpcode,    // a GUI opcode of the dispatcher's table other than 1 and 7, with the host's arguments
    allocationFailure, // the library's k-th allocation from now fails, once or from then on to the last step
    threadCreations,   // instances made and ended on a second thread while the main thread plays the next step
};
inline constexpr int stepKindCount = 18;

// The pin count the host answers an open with (processing request 14).
enum class PinCountForm { honest, fewer, zero, more, huge, largest };

// A pin change's value, of the pin's kind: a float for a float pin, a 32-bit
// integer for any other.
enum class ValueForm { zero, one, minusOne, low, high, nan, denormal, infinity, random };

// The shape of the text a pin change gives a non-float pin; `none` keeps the
// pin's text.
enum class TextShape { none, empty, oneItem, commasOnly, range, nonAscii, items, longList };

// One host action and its parameters. Instances are named by letters in the
// order the sequence makes them (A for the first): a step whose instance
// is not alive, or not of the side it needs, does nothing, so that removing
// steps never makes a sequence illegal.
struct FuzzStep {
    StepKind kind = StepKind::makeGui;
    // The instance's letter, 0 for A.
    int instance = 0;
    // pinChange: the GUI pin, by its place among the pins declared for the
    // GUI (taken modulo their count).
    int pin = 0;
    ValueForm value = ValueForm::zero;
    TextShape text = TextShape::none;
    // A text's length in characters; a module index for moduleProperties; the
    // opcode for guiOpcode and guiTableOpcode; the status for statusEvent
    // (whose pin place is `pin`); k for allocationFailure; the instances made
    // for threadCreations.
    std::int32_t length = 0;
    // Drawn bits: a random value, a text's items, a sample rate or block
    // size, a table opcode's index and value.
    std::uint32_t bits = 0;
    // open: the host's pin count.
    PinCountForm count = PinCountForm::honest;
    // textAnswer: request 17's first answer from now on.
    TextCountAnswer answer = TextCountAnswer::honest;
    // reportBack: on or off; allocationFailure: from then on (not once);
    // threadCreations: GUI-side instances (not processing-side).
    bool on = false;

    bool operator==(const FuzzStep&) const = default;
};

// The step's name, as reproducers and outcomes give it: "pinChange".
const char* stepKindName(StepKind kind) noexcept;

// "A" for 0, ..., "Z", then "A1", "B1", ...
std::string instanceName(int instance);

// A GUI pin of the module as a step's words name it: its declaration index
// and whether it holds a float.
struct StepPin {
    std::int32_t index = 0;
    bool holdsFloat = false;
    bool operator==(const StepPin&) const = default;
};

// The step in words: "make GUI instance A", "change pin 1 of A to 3 with a
// 40 000-character list text". `guiPins` are the module's GUI pins, which a
// step's pin place stands for; empty, the place is named and both values.
std::string describeStep(const FuzzStep& step, std::span<const StepPin> guiPins = {});

nlohmann::json pinsJson(std::span<const StepPin> pins);
std::vector<StepPin> pinsFrom(const nlohmann::json& json);

// The text a pin change with `shape` gives: deterministic in the step alone.
std::u16string stepText(const FuzzStep& step);

// A pin change's value as 32 bits, for a float pin or an integer one.
float stepFloat(const FuzzStep& step) noexcept;
std::int32_t stepInteger(const FuzzStep& step) noexcept;

// The host's pin count for an open, from the honest one.
std::int32_t stepPinCount(const FuzzStep& step, std::int32_t honest) noexcept;

// A table opcode's index and value, from the step's bits: opcode 0's index
// is its flag, 1 or 0.
std::int32_t stepOpcodeIndex(const FuzzStep& step) noexcept;
std::int32_t stepOpcodeValue(const FuzzStep& step) noexcept;

// Whether the step names an instance (a letter) of the sequence.
bool namesInstance(StepKind kind) noexcept;

// What a fuzz run plays: a number of steps, played in order.
struct FuzzSequence {
    std::vector<FuzzStep> steps;
    bool operator==(const FuzzSequence&) const = default;
};

void to_json(nlohmann::json& json, const FuzzStep& step);
void from_json(const nlohmann::json& json, FuzzStep& step);
nlohmann::json sequenceJson(const FuzzSequence& sequence);
// Throws nlohmann::json::exception for steps it cannot read.
FuzzSequence sequenceFrom(const nlohmann::json& steps);

} // namespace zintrel::host
