#include "host/kit/StackCheckedCall.h"

#include <bit>
#include <cstddef>

#if defined(__i386__)

namespace {

using AnyFunction = void (*)();

} // namespace

// The thunk: calls `function` with `count` argument words taken from `words`
// (the first word pushed last, as the C convention has it), stores in
// `*popped` how far the stack pointer moved over the call, and answers what
// the callee left in %eax. It restores the stack pointer from its own frame
// pointer, whatever the callee did to it. The call frame information lets an
// exception from the callee unwind through it.
extern "C" std::uint32_t ZINTREL_CALL
zintrelStackCheckedCall(AnyFunction function, const std::uint32_t* words, std::uint32_t count,
                        std::int32_t* popped) __asm__("zintrel_stack_checked_call");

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
                             "    movl 16(%ebp), %ecx\n"   // count
                             "    movl 12(%ebp), %esi\n"   // words
                             "    leal 0(,%ecx,4), %eax\n" // the arguments' bytes
                             "    movl %esp, %edx\n"
                             "    subl %eax, %edx\n"
                             "    andl $-16, %edx\n" // the stack pointer at the call
                             "    leal (%edx,%eax), %esp\n"
                             "1:  testl %ecx, %ecx\n"
                             "    jz 2f\n"
                             "    pushl -4(%esi,%ecx,4)\n"
                             "    decl %ecx\n"
                             "    jmp 1b\n"
                             "2:  movl %esp, %edi\n" // where a cdecl callee leaves it
                             "    call *8(%ebp)\n"
                             "    movl %esp, %ecx\n"
                             "    subl %edi, %ecx\n" // what the callee removed
                             "    movl 20(%ebp), %edx\n"
                             "    movl %ecx, (%edx)\n"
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

template <std::size_t count>
std::uint32_t callWith(AnyFunction function, const std::uint32_t (&words)[count], std::int32_t& popped) {
    return zintrelStackCheckedCall(function, words, count, &popped);
}

} // namespace

std::int32_t stackCheckedCall(GetModulePropertiesFunction function, std::int32_t moduleIndex,
                              ModuleProperties* properties, std::int32_t& popped) {
    const std::uint32_t words[] = {word(moduleIndex), word(properties)};
    return static_cast<std::int32_t>(callWith(anyFunction(function), words, popped));
}

void* stackCheckedCall(MakeModuleFunction function, std::int32_t moduleIndex, std::int32_t instanceType,
                       HostCallback callback, std::int32_t hostData, std::int32_t& popped) {
    const std::uint32_t words[] = {word(moduleIndex), word(instanceType), word(reinterpret_cast<const void*>(callback)),
                                   word(hostData)};
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(callWith(anyFunction(function), words, popped)));
}

std::int32_t stackCheckedCall(HostCallback dispatcher, void* record, std::int32_t opcode, std::int32_t index,
                              std::int32_t value, void* pointer, float number, std::int32_t& popped) {
    // A float argument travels on the stack as its 32 bits.
    const std::uint32_t words[] = {word(record), word(opcode),  word(index),
                                   word(value),  word(pointer), std::bit_cast<std::uint32_t>(number)};
    return static_cast<std::int32_t>(callWith(anyFunction(dispatcher), words, popped));
}

void stackCheckedCall(EventEntry entry, void* instance, ModuleEvent* event, std::int32_t& popped) {
    const std::uint32_t words[] = {word(instance), word(event)};
    callWith(anyFunction(entry), words, popped);
}

} // namespace zintrel::host

#else

namespace zintrel::host {

std::int32_t stackCheckedCall(GetModulePropertiesFunction function, std::int32_t moduleIndex,
                              ModuleProperties* properties, std::int32_t& popped) {
    popped = 0;
    return function(moduleIndex, properties);
}

void* stackCheckedCall(MakeModuleFunction function, std::int32_t moduleIndex, std::int32_t instanceType,
                       HostCallback callback, std::int32_t hostData, std::int32_t& popped) {
    popped = 0;
    return function(moduleIndex, instanceType, callback, hostData);
}

std::int32_t stackCheckedCall(HostCallback dispatcher, void* record, std::int32_t opcode, std::int32_t index,
                              std::int32_t value, void* pointer, float number, std::int32_t& popped) {
    popped = 0;
    return dispatcher(record, opcode, index, value, pointer, number);
}

void stackCheckedCall(EventEntry entry, void* instance, ModuleEvent* event, std::int32_t& popped) {
    popped = 0;
    entry(instance, event);
}

} // namespace zintrel::host

#endif
