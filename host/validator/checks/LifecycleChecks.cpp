// Life cycles on both sides, and opcodes outside the tables.

#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/validator/CheckFailure.h"
#include "host/validator/CheckSuite.h"
#include "host/ProtocolNames.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace zintrel::host {

namespace {

// Drives a module through whole instance lives on its processing and GUI sides, then sends it
// opcodes its tables do not name. addLifecycleChecks registers four checks; each builds its own
// EmulatedHost, gets instances from createdOrFail, talks to them through dispatch and closes them
// with end. Answers are compared by expectAnswer, which reports both numbers. Varied inputs come
// from the context's seeded random source, so adding, removing or reordering a draw changes the
// later values that a given seed produces.
constexpr int cycles = 100;
constexpr float lowestSampleRate = 1000.0f;
constexpr float highestSampleRate = 768000.0f;
constexpr std::int32_t largestBlock = 16384;
// This is the number of draws, not of opcodes added: a draw that lands inside the table's range is
// dropped and not replaced.
constexpr int randomOpcodes = 24;

// Each side is probed with the codes up to two past the last opcode of either
// side that name none of its own operations, so that the GUI side gets the
// processing side's last opcode too; then with codes far past both tables and
// the ends of the 32-bit range.
constexpr std::int32_t lastProbedNearTheTables = std::max(lastCodeIn(processingOpcodes), lastCodeIn(guiOpcodes)) + 2;
constexpr std::int32_t farOpcodes[] = {100, 255, 256, -1, -2, INT_MIN, INT_MAX};

// Codes inside the table's range that it leaves unnamed are collected as well as those past its
// end. If the higher last code of the two tables were 10, the loop would try 0 to 12 and keep
// those that codeIn does not find; the far codes follow.
template <typename Code, std::size_t rows>
std::vector<std::int32_t> opcodesOutside(const CodeName<Code> (&table)[rows]) {
    std::vector<std::int32_t> opcodes;
    for (std::int32_t code = 0; code <= lastProbedNearTheTables; ++code) {
        if (!codeIn(table, code)) {
            opcodes.push_back(code);
        }
    }
    opcodes.insert(opcodes.end(), std::begin(farOpcodes), std::end(farOpcodes));
    return opcodes;
}

// Sample rates and block sizes across their range, the ends included.
float sampleRateFor(CheckContext& context, int cycle) {
    if (cycle == 0) {
        return lowestSampleRate;
    }
    if (cycle == 1) {
        return highestSampleRate;
    }
    // The bounds repeat lowestSampleRate and highestSampleRate as integers, so the two places must
    // change together. Whole numbers of this size fit a float exactly.
    return static_cast<float>(context.random().between(1000, 768000));
}

// Follows the same cycle numbers as sampleRateFor, so cycle 0 pairs the lowest rate with a block
// of 1 and cycle 1 the highest rate with a block of 16384. Later cycles combine the two freely.
std::int32_t blockSizeFor(CheckContext& context, int cycle) {
    if (cycle == 0) {
        return 1;
    }
    if (cycle == 1) {
        return largestBlock;
    }
    return context.random().between(1, largestBlock);
}

// Counts from one for the reader: cycle 0 is reported as "cycle 1".
std::string cycleName(int cycle) { return "cycle " + std::to_string(cycle + 1); }

void expectAnswer(const std::string& what, std::int32_t expected, std::int32_t got) {
    expectTrue(expected == got, what, "answer " + std::to_string(expected), "answer " + std::to_string(got));
}

// One host serves all the cycles, with one instance alive at a time. Opcodes 0, 2 and 3 must
// answer 0, while the closing opcode 1 must answer 1.
void processingLifeCycles(CheckContext& context) {
    EmulatedHost host(context.library());
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const std::string name = cycleName(cycle);
        // The pin count is settled before the instance exists, so the same answer holds from
        // creation through opening to the end. Answers not named here take their defaults.
        host.setAnswers({.pinCount = context.random().between(0, 8)});
        void* record = context.createdOrFail(host, InstanceType::processing, cycle, name);
        // Called before and after opcode 0, so a module must accept both settings while closed and
        // while open. In cycles 0 and 1 both calls send the same end values; from cycle 2 on, the
        // second call draws a new pair, which changes the settings of an open instance.
        const auto setRateAndBlock = [&] {
            const float rate = sampleRateFor(context, cycle);
            const std::int32_t block = blockSizeFor(context, cycle);
            expectAnswer(name + ": opcode 2 with " + describeFloat(rate), 0,
                         host.dispatch(record, codeNumber(ProcessingOpcode::setSampleRate), 0, 0, nullptr, rate));
            expectAnswer(name + ": opcode 3 with " + std::to_string(block), 0,
                         host.dispatch(record, codeNumber(ProcessingOpcode::setBlockSize), 0, block));
        };
        setRateAndBlock();
        expectAnswer(name + ": opcode 0", 0, host.dispatch(record, codeNumber(ProcessingOpcode::open)));
        setRateAndBlock();
        expectAnswer(name + ": opcode 1", 1, host.end(record));
    }
    context.note(std::to_string(cycles) + " cycles");
}

// The pins are declared to the host once, before the first instance, and stay declared for all the
// cycles. Each life sends opcode 0 with index 1, at most one pin change, opcode 0 with index 0,
// and then opcode 1.
void guiLifeCycles(CheckContext& context) {
    const auto pins = context.guiPins();
    EmulatedHost host(context.library());
    host.declarePins(context.module(), context.declarations());
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const std::string name = cycleName(cycle);
        void* record = context.createdOrFail(host, InstanceType::gui, cycle, name);
        expectAnswer(name + ": opcode 0 with index 1", 0, host.dispatch(record, codeNumber(GuiOpcode::guiOpcode0), 1));
        // A module without GUI pins still goes through the rest of the life, and no position is
        // drawn from an empty list.
        if (!pins.empty()) {
            // The draw picks a position in the list; the element there is the pin number that
            // opcode 7 carries, and the two need not be equal.
            const std::int32_t pin = pins[context.random().index(pins.size())];
            context.drawGuiValues(host, record);
            expectAnswer(name + ": opcode 7 for pin " + std::to_string(pin), 0,
                         host.dispatch(record, codeNumber(GuiOpcode::guiPinChanged), pin));
        }
        expectAnswer(name + ": opcode 0 with index 0", 0, host.dispatch(record, codeNumber(GuiOpcode::guiOpcode0), 0));
        expectAnswer(name + ": opcode 1", 1, host.end(record));
    }
    context.note(std::to_string(cycles) + " cycles");
}

// Opcodes that name no operation, those of `opcodesOutside` and some from the
// seed outside the table's range, each with arguments from the seed and a
// canary-filled record behind the pointer.
template <typename Code, std::size_t rows>
void opcodesOutsideTheTable(CheckContext& context, InstanceType type, const CodeName<Code> (&table)[rows]) {
    std::vector<std::int32_t> opcodes = opcodesOutside(table);
    for (int extra = 0; extra < randomOpcodes; ++extra) {
        const auto opcode = static_cast<std::int32_t>(context.random().next());
        // This tests the range and not membership, so a draw that hits an unnamed code between the
        // first and last is dropped too; opcodesOutside has already supplied such codes from 0 up.
        if (opcode < firstCodeIn(table) || opcode > lastCodeIn(table)) {
            opcodes.push_back(opcode);
        }
    }
    EmulatedHost host(context.library());
    // A single instance receives the whole list in order, so it must also stay usable after each
    // unknown opcode.
    void* record = context.createdOrFail(host, type);
    for (const std::int32_t opcode : opcodes) {
        // A new buffer for each opcode ties a changed byte to the opcode that was just sent.
        CanaryBuffer buffer(context, 64);
        const auto index = static_cast<std::int32_t>(context.random().next());
        const auto value = static_cast<std::int32_t>(context.random().next());
        const float number = context.random().anyFloat();
        // Marked after creation and right before the dispatch, so that requests made while the
        // instance was being created are not counted against the opcode.
        const std::size_t before = host.mark();
        const std::int32_t answer = host.dispatch(record, opcode, index, value, buffer.data(), number);
        const auto requests = host.requestsSince(before);
        const std::string which = "opcode " + std::to_string(opcode);
        expectAnswer(which, 0, answer);
        // The message is built even when the expectation holds, so the empty case must be tested
        // again before front() is called.
        expectTrue(requests.empty(), which, "no request",
                   requests.empty() ? "" : "request " + std::to_string(requests.front().request));
        const std::int64_t changed = buffer.firstChanged(0, 64);
        expectTrue(changed < 0, which, "the host's pointer left alone", "byte " + std::to_string(changed) + " written");
    }
    host.end(record);
}

void processingOpcodesOutsideTheTable(CheckContext& context) {
    opcodesOutsideTheTable(context, InstanceType::processing, processingOpcodes);
}

void guiOpcodesOutsideTheTable(CheckContext& context) {
    opcodesOutsideTheTable(context, InstanceType::gui, guiOpcodes);
}

} // namespace

// The descriptions spell out 100 cycles and the rate and block ranges by hand, so they must follow
// any change to the constants. The GUI opcode range is the exception: it is read from the table.
void addLifecycleChecks(std::vector<Check>& checks) {
    checks.push_back(
        moduleCheck("lifecycle.processing-cycles",
                    "100 processing-side create/open/close cycles with sample rates from 1000 to 768000 and block "
                    "sizes from 1 to 16384 set in between",
                    &processingLifeCycles));
    checks.push_back(
        moduleCheck("lifecycle.gui-cycles", "100 GUI-side create/pin change/close cycles", &guiLifeCycles));
    checks.push_back(moduleCheck("lifecycle.processing-unknown-opcodes",
                                 "processing opcodes that name no operation answer 0, send nothing and write nothing",
                                 &processingOpcodesOutsideTheTable));
    checks.push_back(moduleCheck("lifecycle.gui-unknown-opcodes",
                                 "GUI opcodes outside " + std::to_string(firstCodeIn(guiOpcodes)) + " to " +
                                     std::to_string(lastCodeIn(guiOpcodes)) +
                                     " answer 0, send nothing and write nothing",
                                 &guiOpcodesOutsideTheTable));
}

} // namespace zintrel::host
