#include "host/kit/StackCheckedCall.h"

#include <bit>
#include <cstddef>

#if defined(__i386__)

namespace {

using AnyFunction = void (*)();

// What the thunk notes at the call and finds on the return, at the offsets
// its code uses. `frame` and `count` are the thunk's own, for its way back.
struct ThunkState {
    std::uint32_t registersBefore[4]; // ebx, esi, edi, ebp at the call
    std::uint32_t registersAfter[4];  // and on the return
    std::uint32_t flagsAfter;         // EFLAGS on the return
    std::int32_t popped;              // how far the stack pointer moved over the call
    std::uint32_t answer;             // what the callee left in %eax
    std::uint32_t mxcsrBefore;
    std::uint32_t mxcsrAfter;
    std::uint16_t x87ControlBefore;
    std::uint16_t unused;
    std::uint32_t x87Environment[7]; // FNSTENV's image on the return: control, status, tag, ...
    std::uint32_t frame;             // the thunk's frame pointer
    std::uint32_t count;             // the argument words
    std::uint32_t* markAt;           // the mark above the arguments, which the caller erases afterwards
};
static_assert(offsetof(ThunkState, registersAfter) == 16 && offsetof(ThunkState, flagsAfter) == 32 &&
                  offsetof(ThunkState, popped) == 36 && offsetof(ThunkState, answer) == 40 &&
                  offsetof(ThunkState, mxcsrBefore) == 44 && offsetof(ThunkState, mxcsrAfter) == 48 &&
                  offsetof(ThunkState, x87ControlBefore) == 52 && offsetof(ThunkState, x87Environment) == 56 &&
                  offsetof(ThunkState, frame) == 84 && offsetof(ThunkState, count) == 88 &&
                  offsetof(ThunkState, markAt) == 92,
              "the thunk's code uses these offsets");

} // namespace

// The thunk: calls `function` with `count` argument words taken from `words`
// (the first word pushed last, as the C convention has it) and fills `state`.
// Above the arguments it leaves a word marked with its own address, and the
// state's address above it: on the return, when no register of the callee's
// can be trusted, it looks for that word from a little below the stack
// pointer the callee left upwards, and so finds the state and its own frame
// again. Its caller erases the mark once the call is over, by return or by an
// exception, so that no mark of an ended call is ever taken for the present
// one's. The call frame information lets an exception from the callee unwind
// through it.
extern "C" void ZINTREL_CALL zintrelStackCheckedCall(AnyFunction function, const std::uint32_t* words,
                                                     std::uint32_t count,
                                                     ThunkState* state) __asm__("zintrel_stack_checked_call");

// The PE assembler has no section stack: there the thunk goes into .text,
// where the compiler's first function would start anyway, as toplevel
// statements come out before any function.
#if defined(_WIN32)
#define ZINTREL_THUNK_HEADER                                                                                           \
    ".text\n"                                                                                                          \
    ".def zintrel_stack_checked_call; .scl 2; .type 32; .endef\n"
#define ZINTREL_THUNK_FOOTER ""
#else
#define ZINTREL_THUNK_HEADER                                                                                           \
    ".pushsection .text\n"                                                                                             \
    ".type zintrel_stack_checked_call, @function\n"
#define ZINTREL_THUNK_FOOTER                                                                                           \
    ".size zintrel_stack_checked_call, . - zintrel_stack_checked_call\n"                                               \
    ".popsection\n"
#endif

// The mark above the arguments is its own address with these bits flipped.
#define ZINTREL_THUNK_MARK "0x5A17C3E9"

__asm__(ZINTREL_THUNK_HEADER ".globl zintrel_stack_checked_call\n"
                             ".p2align 4\n"
                             "zintrel_stack_checked_call:\n"
                             ".cfi_startproc\n"
                             "    pushl %ebp\n"
                             ".cfi_def_cfa_offset 8\n"
                             ".cfi_offset %ebp, -8\n"
                             "    movl %esp, %ebp\n"
                             ".cfi_def_cfa_register %ebp\n"
                             "    pushl %edi\n"
                             "    pushl %esi\n"
                             "    pushl %ebx\n"
                             ".cfi_offset %edi, -12\n"
                             ".cfi_offset %esi, -16\n"
                             ".cfi_offset %ebx, -20\n"
                             "    movl 20(%ebp), %ebx\n" // the state
                             "    movl %ebp, 84(%ebx)\n"
                             "    movl 16(%ebp), %ecx\n" // count
                             "    movl %ecx, 88(%ebx)\n"
                             "    movl 12(%ebp), %esi\n"   // words
                             "    leal 8(,%ecx,4), %eax\n" // the arguments' bytes, the mark and the state
                             "    movl %esp, %edx\n"
                             "    subl %eax, %edx\n"
                             "    andl $-16, %edx\n" // the stack pointer at the call
                             "    leal (%edx,%eax), %esp\n"
                             "    pushl %ebx\n"
                             "    leal -4(%esp), %eax\n"
                             "    xorl $" ZINTREL_THUNK_MARK ", %eax\n"
                             "    pushl %eax\n" // the mark, just above the arguments
                             "    movl %esp, 92(%ebx)\n"
                             "1:  testl %ecx, %ecx\n"
                             "    jz 2f\n"
                             "    pushl -4(%esi,%ecx,4)\n"
                             "    decl %ecx\n"
                             "    jmp 1b\n"
                             "2:  fnstcw 52(%ebx)\n"
                             "    stmxcsr 44(%ebx)\n"
                             "    movl %ebx, 0(%ebx)\n"
                             "    movl %esi, 4(%ebx)\n"
                             "    movl %edi, 8(%ebx)\n"
                             "    movl %ebp, 12(%ebx)\n"
                             "    call *8(%ebp)\n"
                             // Nothing but the stack below the mark can be trusted now.
                             "    pushfl\n"
                             "    pushl %ebp\n"
                             "    pushl %edi\n"
                             "    pushl %esi\n"
                             "    pushl %ebx\n"
                             "    pushl %eax\n"
                             "    leal -40(%esp), %ecx\n" // from 64 bytes below the stack pointer the callee left
                             "    movl $96, %edx\n"       // and up to 64 words past the longest arguments

                             "3:  movl (%ecx), %eax\n"
                             "    xorl %ecx, %eax\n"
                             "    cmpl $" ZINTREL_THUNK_MARK ", %eax\n"
                             "    je 4f\n"
                             "    addl $4, %ecx\n"
                             "    decl %edx\n"
                             "    jnz 3b\n"
                             "    ud2\n"                // the callee moved the stack out of all reach
                             "4:  movl 4(%ecx), %edx\n" // the state
                             "    popl %eax\n"
                             "    movl %eax, 40(%edx)\n"
                             "    popl %eax\n"
                             "    movl %eax, 16(%edx)\n"
                             "    popl %eax\n"
                             "    movl %eax, 20(%edx)\n"
                             "    popl %eax\n"
                             "    movl %eax, 24(%edx)\n"
                             "    popl %eax\n"
                             "    movl %eax, 28(%edx)\n"
                             "    popl %eax\n"
                             "    movl %eax, 32(%edx)\n"
                             "    movl 88(%edx), %eax\n"
                             "    shll $2, %eax\n"
                             "    subl %eax, %ecx\n" // the stack pointer at the call
                             "    movl %esp, %eax\n"
                             "    subl %ecx, %eax\n"
                             "    movl %eax, 36(%edx)\n"
                             "    cld\n"
                             "    fnstenv 56(%edx)\n"
                             "    cmpw $0xFFFF, 64(%edx)\n" // every x87 register empty
                             "    je 5f\n"
                             "    fninit\n"
                             "5:  fldcw 52(%edx)\n"
                             "    stmxcsr 48(%edx)\n"
                             "    ldmxcsr 44(%edx)\n"
                             "    movl 84(%edx), %ebp\n"
                             "    leal -12(%ebp), %esp\n"
                             "    popl %ebx\n"
                             "    popl %esi\n"
                             "    popl %edi\n"
                             "    popl %ebp\n"
                             ".cfi_def_cfa %esp, 4\n"
                             "    ret\n"
                             ".cfi_endproc\n" ZINTREL_THUNK_FOOTER);

namespace zintrel::host {

namespace {

template <typename Function>
AnyFunction anyFunction(Function function) noexcept {
    return reinterpret_cast<AnyFunction>(function);
}

std::uint32_t word(const void* pointer) noexcept {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint32_t word(std::int32_t value) noexcept { return static_cast<std::uint32_t>(value); }

// The values an x87 tag word marks as held (any tag but 11, empty).
int heldValues(std::uint32_t tagWord) noexcept {
    int held = 0;
    for (int slot = 0; slot < 8; ++slot) {
        held += ((tagWord >> (2 * slot)) & 3u) != 3u ? 1 : 0;
    }
    return held;
}

CallConduct conductOf(const ThunkState& state) noexcept {
    CallConduct conduct;
    conduct.popped = state.popped;
    const std::uint32_t bits[] = {CallConduct::ebx, CallConduct::esi, CallConduct::edi, CallConduct::ebp};
    for (int slot = 0; slot < 4; ++slot) {
        conduct.changedRegisters |= state.registersBefore[slot] != state.registersAfter[slot] ? bits[slot] : 0;
    }
    conduct.directionSet = (state.flagsAfter & 0x400u) != 0;
    conduct.x87ControlBefore = state.x87ControlBefore;
    conduct.x87ControlAfter = static_cast<std::uint16_t>(state.x87Environment[0]);
    conduct.x87Values = heldValues(state.x87Environment[2] & 0xFFFFu);
    conduct.mxcsrBefore = state.mxcsrBefore;
    conduct.mxcsrAfter = state.mxcsrAfter;
    return conduct;
}

template <std::size_t count>
std::uint32_t callWith(AnyFunction function, const std::uint32_t (&words)[count], CallConduct& conduct) {
    ThunkState state{};
    // Erases the mark however the call ends.
    struct MarkEraser {
        ThunkState& state;
        ~MarkEraser() {
            if (state.markAt != nullptr) {
                *state.markAt = 0;
            }
        }
    } const eraser{state};
    zintrelStackCheckedCall(function, words, count, &state);
    conduct = conductOf(state);
    return state.answer;
}

} // namespace

std::int32_t stackCheckedCall(GetModulePropertiesFunction function, std::int32_t moduleIndex,
                              ModuleProperties* properties, CallConduct& conduct) {
    const std::uint32_t words[] = {word(moduleIndex), word(properties)};
    return static_cast<std::int32_t>(callWith(anyFunction(function), words, conduct));
}

void* stackCheckedCall(MakeModuleFunction function, std::int32_t moduleIndex, std::int32_t instanceType,
                       HostCallback callback, std::int32_t hostData, CallConduct& conduct) {
    const std::uint32_t words[] = {word(moduleIndex), word(instanceType), word(reinterpret_cast<const void*>(callback)),
                                   word(hostData)};
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(callWith(anyFunction(function), words, conduct)));
}

std::int32_t stackCheckedCall(HostCallback dispatcher, void* record, std::int32_t opcode, std::int32_t index,
                              std::int32_t value, void* pointer, float number, CallConduct& conduct) {
    // A float argument travels on the stack as its 32 bits.
    const std::uint32_t words[] = {word(record), word(opcode),  word(index),
                                   word(value),  word(pointer), std::bit_cast<std::uint32_t>(number)};
    return static_cast<std::int32_t>(callWith(anyFunction(dispatcher), words, conduct));
}

void stackCheckedCall(EventEntry entry, void* instance, ModuleEvent* event, CallConduct& conduct) {
    const std::uint32_t words[] = {word(instance), word(event)};
    callWith(anyFunction(entry), words, conduct);
}

} // namespace zintrel::host

#else

namespace zintrel::host {

std::int32_t stackCheckedCall(GetModulePropertiesFunction function, std::int32_t moduleIndex,
                              ModuleProperties* properties, CallConduct& conduct) {
    conduct = CallConduct{};
    return function(moduleIndex, properties);
}

void* stackCheckedCall(MakeModuleFunction function, std::int32_t moduleIndex, std::int32_t instanceType,
                       HostCallback callback, std::int32_t hostData, CallConduct& conduct) {
    conduct = CallConduct{};
    return function(moduleIndex, instanceType, callback, hostData);
}

std::int32_t stackCheckedCall(HostCallback dispatcher, void* record, std::int32_t opcode, std::int32_t index,
                              std::int32_t value, void* pointer, float number, CallConduct& conduct) {
    conduct = CallConduct{};
    return dispatcher(record, opcode, index, value, pointer, number);
}

void stackCheckedCall(EventEntry entry, void* instance, ModuleEvent* event, CallConduct& conduct) {
    conduct = CallConduct{};
    entry(instance, event);
}

} // namespace zintrel::host

#endif
