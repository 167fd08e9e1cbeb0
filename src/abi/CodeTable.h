#pragma once

// Refuses any target but 32-bit x86, as every installed header does.
#include "zintrel/zintrel.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zintrel {

// One row of an opcode or request table: a code as it crosses the boundary
// (an enumerator of the side's enum class) and the name the host gives it in
// traces and reports.
template <typename Code>
struct CodeName {
    Code code;
    const char* name;
};

// The tables hold their rows in ascending order of code, each code once; the
// functions below read any of them. A code the table has no row for names no
// operation or request.

template <typename Code>
constexpr std::int32_t codeNumber(Code code) noexcept {
    return static_cast<std::int32_t>(code);
}

// The index of the row for `code`, or `rows` when the table has none. (An
// index rather than a pointer: compilers that instrument pointer comparisons
// refuse them in a constant expression.)
template <typename Code, std::size_t rows>
constexpr std::size_t rowIndexIn(const CodeName<Code> (&table)[rows], std::int32_t code) noexcept {
    for (std::size_t row = 0; row < rows; ++row) {
        if (codeNumber(table[row].code) == code) {
            return row;
        }
    }
    return rows;
}

// `code` as the table's enumerator, for a code the table has a row for.
template <typename Code, std::size_t rows>
constexpr std::optional<Code> codeIn(const CodeName<Code> (&table)[rows], std::int32_t code) noexcept {
    const std::size_t row = rowIndexIn(table, code);
    return row < rows ? std::optional<Code>(table[row].code) : std::nullopt;
}

// The name of `code`, or null for a code without a row.
template <typename Code, std::size_t rows>
constexpr const char* nameIn(const CodeName<Code> (&table)[rows], std::int32_t code) noexcept {
    const std::size_t row = rowIndexIn(table, code);
    return row < rows ? table[row].name : nullptr;
}

// The lowest and the highest code of the table: the range its rows lie in.
template <typename Code, std::size_t rows>
constexpr std::int32_t firstCodeIn(const CodeName<Code> (&table)[rows]) noexcept {
    return codeNumber(table[0].code);
}

template <typename Code, std::size_t rows>
constexpr std::int32_t lastCodeIn(const CodeName<Code> (&table)[rows]) noexcept {
    return codeNumber(table[rows - 1].code);
}

// Codes of every table lie in [0, codeTableScanEnd); the consistency check
// below looks at each of them.
inline constexpr std::int32_t codeTableScanEnd = 1024;

namespace detail {

constexpr bool sameText(const char* left, const char* right) noexcept {
    while (*left != '\0' && *left == *right) {
        ++left;
        ++right;
    }
    return *left == *right;
}

} // namespace detail

// True when `table` keeps its rows in ascending order of code within
// [0, codeTableScanEnd), each with a name of its own (a null name does not
// compile), and has a row for
// exactly the codes `isEnumerator` accepts. `isEnumerator` is a switch over
// the enum class that the build refuses to compile when it misses an
// enumerator, so an enumerator added without a row fails this check.
template <typename Code, std::size_t rows>
constexpr bool tableCoversEnum(const CodeName<Code> (&table)[rows], bool (*isEnumerator)(Code) noexcept) noexcept {
    for (std::size_t row = 0; row < rows; ++row) {
        const std::int32_t code = codeNumber(table[row].code);
        if (code < 0 || code >= codeTableScanEnd || table[row].name[0] == '\0') {
            return false;
        }
        if (row > 0 && codeNumber(table[row - 1].code) >= code) {
            return false;
        }
        for (std::size_t other = 0; other < row; ++other) {
            if (detail::sameText(table[other].name, table[row].name)) {
                return false;
            }
        }
    }
    for (std::int32_t code = 0; code < codeTableScanEnd; ++code) {
        if (isEnumerator(static_cast<Code>(code)) != (rowIndexIn(table, code) < rows)) {
            return false;
        }
    }
    return true;
}

} // namespace zintrel

// Around a function that switches over an enum class to list its
// enumerators: a switch that misses one does not compile.
#if defined(__GNUC__)
#define ZINTREL_EVERY_ENUMERATOR_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic error \"-Wswitch\"")
#define ZINTREL_EVERY_ENUMERATOR_END _Pragma("GCC diagnostic pop")
#else
#define ZINTREL_EVERY_ENUMERATOR_BEGIN
#define ZINTREL_EVERY_ENUMERATOR_END
#endif
