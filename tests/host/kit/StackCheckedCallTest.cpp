// The thunk every call into the library goes through: the callee's arguments
// arrive as a C caller passes them, its answer comes back, and a callee that
// removes its own arguments is measured and survived.

#include "host/kit/StackCheckedCall.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <stdexcept>

#if defined(_WIN32)
// The convention in which the callee removes its arguments as it returns, whereas a cdecl callee
// leaves them for the caller to remove.
#define TEST_CALLEE_POPS __stdcall
#else
#define TEST_CALLEE_POPS __attribute__((stdcall))
#endif

namespace zintrel::test {
namespace {

using host::stackCheckedCall;

// What the last callee received.
struct Received {
    // The first pointer a callee was given: the instance or record, the properties or, for the
    // make function, the callback.
    void* record = nullptr;
    // The integer arguments in the order the callee takes them; those it doesn't have stay 0.
    std::int32_t words[3] = {};
    void* pointer = nullptr;
    std::uint32_t numberBits = 0;
};
// Shared by all the callees here, so tests reset it before a call: otherwise values of the call
// before could pass for arguments that never arrived.
Received received;

// A dispatcher's arguments, the float's bits among them, and an answer made
// from all of them.
std::int32_t take(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                  float number) {
    // The float is kept as bits, so the comparison is exact down to the sign.
    received = Received{record, {opcode, index, value}, pointer, std::bit_cast<std::uint32_t>(number)};
    // The three words carry different weights, so swapping two of them changes the answer: 7, -2
    // and 0x12345678 give 21 - 2 - 0x12345678.
    return opcode * 3 + index - value;
}

std::int32_t ZINTREL_CALL cdeclDispatcher(void* record, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                          void* pointer, float number) {
    return take(record, opcode, index, value, pointer, number);
}

// Has the body of the cdecl one and differs only in who removes the arguments, so a difference in
// the results comes from the convention alone.
std::int32_t TEST_CALLEE_POPS calleePopsDispatcher(void* record, std::int32_t opcode, std::int32_t index,
                                                   std::int32_t value, void* pointer, float number) {
    return take(record, opcode, index, value, pointer, number);
}

void* ZINTREL_CALL cdeclMake(std::int32_t module, std::int32_t type, HostCallback callback, std::int32_t hostData) {
    received = Received{reinterpret_cast<void*>(callback), {module, type, hostData}};
    // An address the test can compare, which shows that a pointer answer comes back whole.
    return &received;
}

// Calls the cdecl twin, so both record the same; only this outer frame removes its arguments
// itself.
void* TEST_CALLEE_POPS calleePopsMake(std::int32_t module, std::int32_t type, HostCallback callback,
                                      std::int32_t hostData) {
    return cdeclMake(module, type, callback, hostData);
}

std::int32_t ZINTREL_CALL cdeclProperties(std::int32_t module, ModuleProperties* properties) {
    received = Received{properties, {module}};
    // Differs from the argument, so a stale or echoed word is not taken for the answer: module 4
    // gives 5.
    return module + 1;
}

std::int32_t TEST_CALLEE_POPS calleePopsProperties(std::int32_t module, ModuleProperties* properties) {
    return cdeclProperties(module, properties);
}

// Has no integer arguments and no answer, so the two pointers are all there is to check.
void ZINTREL_CALL cdeclEvent(void* instance, ModuleEvent* event) { received = Received{instance, {}, event}; }

void TEST_CALLEE_POPS calleePopsEvent(void* instance, ModuleEvent* event) { cdeclEvent(instance, event); }

// Passes a callee off as having the convention of the contract, which is how a library built with
// the wrong one looks to the host. The step through a function pointer without parameters keeps
// compilers from warning about a cast between unlike function types.
template <typename Function, typename CalleePops>
Function asDeclared(CalleePops function) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(function));
}

TEST(StackCheckedCallTest, TheDispatcherGetsEveryArgumentAndTheCalleePopsOneIsMeasured) {
    const struct {
        const char* name;
        HostCallback dispatcher;
        // Bytes the callee takes off the stack on its return: six arguments of four bytes make 24,
        // and a cdecl callee takes none.
        std::int32_t popped;
    } cases[] = {{"cdecl", &cdeclDispatcher, 0}, {"callee-pops", asDeclared<HostCallback>(&calleePopsDispatcher), 24}};
    for (const auto& entry : cases) {
        int record = 0;
        int pointed = 0;
        host::CallConduct conduct;
        // Starts at a value no call produces, so the 0 expected for cdecl has to be written by the
        // thunk.
        conduct.popped = -1;
        received = {};
        const std::int32_t answer =
            stackCheckedCall(entry.dispatcher, &record, 7, -2, 0x12345678, &pointed, -0.375f, conduct);
        EXPECT_EQ(answer, 7 * 3 - 2 - 0x12345678) << entry.name;
        EXPECT_EQ(conduct.popped, entry.popped) << entry.name;
        // Popping the arguments alone is enough to make the conduct unsound, even though the
        // answer and every argument are right.
        EXPECT_EQ(conduct.sound(), entry.popped == 0) << entry.name;
        EXPECT_EQ(received.record, &record) << entry.name;
        EXPECT_EQ(received.words[0], 7) << entry.name;
        EXPECT_EQ(received.words[1], -2) << entry.name;
        EXPECT_EQ(received.words[2], 0x12345678) << entry.name;
        EXPECT_EQ(received.pointer, &pointed) << entry.name;
        EXPECT_EQ(received.numberBits, std::bit_cast<std::uint32_t>(-0.375f)) << entry.name;
    }
}

// The entries take different numbers of arguments, so a thunk that assumed the dispatcher's six
// would be found out here.
TEST(StackCheckedCallTest, EachEntryOfTheContractIsMeasuredByItsArgumentWords) {
    ModuleProperties properties{};
    ModuleEvent event{};
    int instance = 0;
    // Only passed along as an argument: the make callees note its address and don't call it.
    const HostCallback callback = &cdeclDispatcher;
    for (const bool calleePops : {false, true}) {
        // One object serves all three calls, so each must overwrite what the last one left: 8,
        // then 16, then 8 bytes for the callee-pops round.
        host::CallConduct conduct;
        received = {};
        EXPECT_EQ(stackCheckedCall(calleePops ? asDeclared<GetModulePropertiesFunction>(&calleePopsProperties)
                                              : &cdeclProperties,
                                   4, &properties, conduct),
                  5);
        // Two arguments of four bytes each.
        EXPECT_EQ(conduct.popped, calleePops ? 8 : 0);
        EXPECT_EQ(received.record, &properties);
        EXPECT_EQ(received.words[0], 4);

        received = {};
        EXPECT_EQ(stackCheckedCall(calleePops ? asDeclared<MakeModuleFunction>(&calleePopsMake) : &cdeclMake, 1, 2,
                                   callback, -9, conduct),
                  &received);
        // Four arguments of four bytes each, the callback among them.
        EXPECT_EQ(conduct.popped, calleePops ? 16 : 0);
        EXPECT_EQ(received.record, reinterpret_cast<void*>(callback));
        EXPECT_EQ(received.words[0], 1);
        EXPECT_EQ(received.words[1], 2);
        EXPECT_EQ(received.words[2], -9);

        received = {};
        stackCheckedCall(calleePops ? asDeclared<EventEntry>(&calleePopsEvent) : &cdeclEvent, &instance, &event,
                         conduct);
        EXPECT_EQ(conduct.popped, calleePops ? 8 : 0);
        EXPECT_EQ(received.record, &instance);
        EXPECT_EQ(received.pointer, &event);
    }
}

std::int32_t ZINTREL_CALL throwingDispatcher(void*, std::int32_t opcode, std::int32_t, std::int32_t, void*, float) {
    // The opcode goes into the message, so the test sees that the arguments had arrived before the
    // throw.
    throw std::runtime_error("thrown with opcode " + std::to_string(opcode));
}

// The exception has to find its way through the thunk's own frame, which needs unwind information
// there; without it the program would end instead of reaching the catch.
TEST(StackCheckedCallTest, AnExceptionUnwindsThroughTheThunkAndTheCallerGoesOn) {
    host::CallConduct conduct;
    try {
        stackCheckedCall(&throwingDispatcher, nullptr, 42, 0, 0, nullptr, 0.0f, conduct);
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "thrown with opcode 42");
    }
    int record = 0;
    // A further call with the same conduct object, to show that the abandoned call left nothing
    // behind that disturbs the next: 1 * 3 + 0 - 0 is 3.
    EXPECT_EQ(stackCheckedCall(&cdeclDispatcher, &record, 1, 0, 0, nullptr, 0.0f, conduct), 3);
    EXPECT_TRUE(conduct.sound());
}

#if defined(__i386__)

// Dispatchers written in assembly, as hand-written DSP code is: each answers 5
// and breaks one rule of the convention on its way out (or, the last, none
// but raising an SSE exception flag, which is the callee's to raise).
#define BREAKER(name, body)                                                                                            \
    ".globl " name "\n"                                                                                                \
    ".p2align 4\n" name ":\n" body "    movl $5, %eax\n"                                                               \
    "    ret\n"
// The same, but the return also removes 24 bytes, the six arguments of a dispatcher.
#define BREAKER_POPPING(name, body)                                                                                    \
    ".globl " name "\n"                                                                                                \
    ".p2align 4\n" name ":\n" body "    movl $5, %eax\n"                                                               \
    "    ret $24\n"
// The control word can only be stored to and loaded from memory, so the body borrows four bytes of
// stack, edits the word there and gives the bytes back before returning.
#define CHANGE_X87_CONTROL(operation)                                                                                  \
    "    subl $4, %esp\n"                                                                                              \
    "    fnstcw (%esp)\n" operation "    fldcw (%esp)\n"                                                               \
    "    addl $4, %esp\n"
// Does likewise for the SSE control and status register, which is also reached only through
// memory.
#define CHANGE_MXCSR(operation)                                                                                        \
    "    subl $4, %esp\n"                                                                                              \
    "    stmxcsr (%esp)\n" operation "    ldmxcsr (%esp)\n"                                                            \
    "    addl $4, %esp\n"

// The masks pick single settings: 0xFCFF clears the two x87 precision bits, 0x8000 sets
// flush-to-zero, 0x6000 both SSE rounding bits, and 0x1 only a status flag. None of the bodies
// touches the return address, so each gets back to the thunk.
__asm__(".text\n" BREAKER("zintrel_test_changes_esi", "    movl $0x1234, %esi\n") BREAKER("zintrel_test_changes_ebp",
                                                                                          "    movl $0, %ebp\n")
            BREAKER("zintrel_test_changes_all",
                    "    movl $1, %ebx\n    movl $2, %esi\n    movl $3, %edi\n"
                    "    movl $4, %ebp\n") BREAKER("zintrel_test_sets_direction", "    std\n")
                BREAKER("zintrel_test_leaves_x87_value", "    fld1\n") BREAKER("zintrel_test_leaves_mmx",
                                                                               "    movd %eax, %mm0\n")
                    BREAKER("zintrel_test_sets_precision", CHANGE_X87_CONTROL("    andw $0xFCFF, (%esp)\n"))
                        BREAKER("zintrel_test_sets_flush_to_zero", CHANGE_MXCSR("    orl $0x8000, (%esp)\n"))
                            BREAKER("zintrel_test_changes_rounding", CHANGE_MXCSR("    orl $0x6000, (%esp)\n"))
                                BREAKER("zintrel_test_raises_a_flag", CHANGE_MXCSR("    orl $0x1, (%esp)\n"))
                                    BREAKER_POPPING("zintrel_test_pops_changing_edi", "    movl $0x0BE1BE1B, %edi\n"));

// The assembler name after the declaration ties the C++ name to the exact label above, with no
// prefix or mangling added.
#define DECLARE_BREAKER(function, name)                                                                                \
    extern "C" std::int32_t ZINTREL_CALL function(void*, std::int32_t, std::int32_t, std::int32_t, void*,              \
                                                  float) __asm__(name)
DECLARE_BREAKER(changesEsi, "zintrel_test_changes_esi");
DECLARE_BREAKER(changesEbp, "zintrel_test_changes_ebp");
DECLARE_BREAKER(changesAll, "zintrel_test_changes_all");
DECLARE_BREAKER(setsDirection, "zintrel_test_sets_direction");
DECLARE_BREAKER(leavesX87Value, "zintrel_test_leaves_x87_value");
DECLARE_BREAKER(leavesMmx, "zintrel_test_leaves_mmx");
DECLARE_BREAKER(setsPrecision, "zintrel_test_sets_precision");
DECLARE_BREAKER(setsFlushToZero, "zintrel_test_sets_flush_to_zero");
DECLARE_BREAKER(changesRounding, "zintrel_test_changes_rounding");
DECLARE_BREAKER(raisesAFlag, "zintrel_test_raises_a_flag");
// Declared like the others although it removes its arguments itself, so no cast is needed to pass
// it off as a dispatcher.
DECLARE_BREAKER(popsChangingEdi, "zintrel_test_pops_changing_edi");

// The state the host computes with, read here.
struct HostState {
    std::uint32_t flags = 0;
    std::uint16_t x87Control = 0;
    std::uint32_t x87Tags = 0;
    std::uint32_t mxcsr = 0;
    bool operator==(const HostState&) const = default;
};

HostState hostState() {
    HostState state;
    // In 32-bit protected mode the stored x87 environment is 28 bytes, seven words: the control
    // word is in the first and the tag word in the third.
    std::uint32_t environment[7] = {};
    __asm__ volatile("pushfl\n    popl %0" : "=r"(state.flags));
    // Storing the environment also masks all x87 exceptions, so it is loaded again at once;
    // otherwise taking the reading would change the state being read.
    __asm__ volatile("fnstenv %0\n    fldenv %0" : "+m"(environment));
    __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
    state.flags &= 0x400u; // the direction flag
    state.x87Control = static_cast<std::uint16_t>(environment[0]);
    // Two bits for each of the eight registers, both set when the register is empty, so 0xFFFF
    // means an empty x87 stack.
    state.x87Tags = environment[2] & 0xFFFFu;
    return state;
}

// Each row breaks the convention in its own way. The test wants the breach named in the conduct,
// nothing else reported with it, and the caller's state the same after the call as before.
TEST(StackCheckedCallTest, EveryRuleOfTheConventionIsHeldAndTheHostGoesOnAsBefore) {
    using host::CallConduct;
    const struct {
        const char* name;
        HostCallback dispatcher;
        std::int32_t popped;
        std::uint32_t changedRegisters;
        bool directionSet;
        // Registers left in use. One fld1 leaves 1, while a single MMX instruction marks all eight
        // as used until emms, hence 8.
        int x87Values;
        bool x87ControlChanged;
        // Compared through the mask of control bits, so the row that only raises a status flag
        // expects 0 here.
        std::uint32_t mxcsrChangedBits;
    } cases[] = {
        {"changes esi", &changesEsi, 0, CallConduct::esi, false, 0, false, 0},
        {"changes ebp", &changesEbp, 0, CallConduct::ebp, false, 0, false, 0},
        {"changes all four", &changesAll, 0, CallConduct::ebx | CallConduct::esi | CallConduct::edi | CallConduct::ebp,
         false, 0, false, 0},
        {"sets the direction flag", &setsDirection, 0, 0, true, 0, false, 0},
        {"leaves a value on the x87 stack", &leavesX87Value, 0, 0, false, 1, false, 0},
        {"uses MMX without emms", &leavesMmx, 0, 0, false, 8, false, 0},
        {"sets the x87 precision to 24 bits", &setsPrecision, 0, 0, false, 0, true, 0},
        {"sets flush-to-zero", &setsFlushToZero, 0, 0, false, 0, false, CallConduct::flushToZero},
        {"changes the SSE rounding", &changesRounding, 0, 0, false, 0, false, CallConduct::rounding},
        {"raises an SSE exception flag, which is its own to raise", &raisesAFlag, 0, 0, false, 0, false, 0},
        {"pops its arguments and changes edi", &popsChangingEdi, 24, CallConduct::edi, false, 0, false, 0},
    };
    for (const auto& entry : cases) {
        // Read anew for each row, so the thunk's own before values can be checked against an
        // independent reading.
        const HostState before = hostState();
        CallConduct conduct;
        // Every dispatcher answers 5, so a thunk that repairs the registers and the stack must
        // still hand the answer through.
        EXPECT_EQ(stackCheckedCall(entry.dispatcher, nullptr, 7, 0, 0, nullptr, 0.0f, conduct), 5) << entry.name;
        const HostState after = hostState();
        EXPECT_EQ(conduct.popped, entry.popped) << entry.name;
        EXPECT_EQ(conduct.changedRegisters, entry.changedRegisters) << entry.name;
        EXPECT_EQ(conduct.directionSet, entry.directionSet) << entry.name;
        EXPECT_EQ(conduct.x87Values, entry.x87Values) << entry.name;
        EXPECT_EQ(conduct.x87ControlBefore != conduct.x87ControlAfter, entry.x87ControlChanged) << entry.name;
        // The exclusive or leaves the bits that differ, and the mask then drops the status flags,
        // which a callee may raise.
        EXPECT_EQ((conduct.mxcsrBefore ^ conduct.mxcsrAfter) & CallConduct::mxcsrControls, entry.mxcsrChangedBits)
            << entry.name;
        EXPECT_EQ(conduct.x87ControlBefore, before.x87Control) << entry.name;
        EXPECT_EQ(conduct.mxcsrBefore & CallConduct::mxcsrControls, before.mxcsr & CallConduct::mxcsrControls)
            << entry.name;
        // What the callee changed is put back: the host computes on as before.
        EXPECT_EQ(after.flags, 0u) << entry.name;
        EXPECT_EQ(after.x87Control, before.x87Control) << entry.name;
        // The registers must all be empty again, also after the rows that left 1 or 8 in use;
        // leftovers would make the host's later x87 loads overflow the stack.
        EXPECT_EQ(after.x87Tags, 0xFFFFu) << entry.name;
        EXPECT_EQ(after.mxcsr & CallConduct::mxcsrControls, before.mxcsr & CallConduct::mxcsrControls) << entry.name;
    }
}

#endif

} // namespace
} // namespace zintrel::test
