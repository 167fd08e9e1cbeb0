#include "host/isolation/LibrarySymbols.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <vector>

namespace zintrel::host {

namespace {

// A C++ name as its source spells it; any other name as it is.
std::string demangled(const std::string& name) {
    if (name.rfind("_Z", 0) != 0) {
        return name;
    }
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                           &std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

// `name` without its parameter list and anything after it (" const"): the
// last parenthesised group that ends the name, not "(anonymous namespace)".
std::string withoutParameters(std::string name) {
    const std::size_t close = name.find_last_of(')');
    if (close == std::string::npos || name.find_first_not_of(" &constvolatile", close + 1) != std::string::npos) {
        return name;
    }
    int depth = 0;
    for (std::size_t at = close + 1; at-- > 0;) {
        depth += name[at] == ')' ? 1 : name[at] == '(' ? -1 : 0;
        if (depth == 0) {
            return at == 0 ? name : name.substr(0, at);
        }
    }
    return name;
}

// `name` with each template's arguments as "<...>".
std::string withoutTemplateArguments(const std::string& name) {
    std::string text;
    int depth = 0;
    for (const char c : name) {
        if (c == '<' && depth++ == 0) {
            text += "<...>";
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            text += c;
        }
    }
    return text;
}

// `name`'s last two parts ("GuiInstance<...>::pinChanged"), leaving out an
// anonymous namespace.
std::string lastTwoParts(const std::string& name) {
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const std::size_t next = name.find("::", at);
        parts.push_back(name.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) {
            break;
        }
        at = next + 2;
    }
    std::erase(parts, "(anonymous namespace)");
    std::string text;
    for (std::size_t at = parts.size() > 2 ? parts.size() - 2 : 0; at < parts.size(); ++at) {
        text += (text.empty() ? "" : "::") + parts[at];
    }
    return text.empty() ? name : text;
}

// A name as a crash line gives it: a C++ one short enough to stay one word
// of a report's line, as the offset beside it says exactly where.
std::string lineName(const std::string& name) {
    constexpr std::size_t longest = 40;
    std::string text = lastTwoParts(withoutTemplateArguments(withoutParameters(demangled(name))));
    if (text.size() > longest) {
        text = "..." + text.substr(text.size() - (longest - 3));
    }
    return text;
}

} // namespace

LibrarySymbols::LibrarySymbols(std::vector<Symbol> found) : symbols(std::move(found)) {
    for (Symbol& symbol : symbols) {
        symbol.name = lineName(symbol.name);
    }
    // At one offset a symbol with a size comes last, so that the search
    // below, which takes the last at or below an offset, prefers it.
    std::stable_sort(symbols.begin(), symbols.end(), [](const Symbol& left, const Symbol& right) {
        return left.offset != right.offset ? left.offset < right.offset : left.size < right.size;
    });
}

std::optional<std::string> LibrarySymbols::nameOf(std::uintptr_t offset) const {
    const auto above =
        std::upper_bound(symbols.begin(), symbols.end(), offset,
                         [](std::uintptr_t value, const Symbol& symbol) { return value < symbol.offset; });
    if (above == symbols.begin()) {
        return std::nullopt;
    }
    const Symbol& holder = *std::prev(above);
    if (holder.size != 0 && offset - holder.offset >= holder.size) {
        return std::nullopt;
    }
    if (offset == holder.offset) {
        return holder.name;
    }
    char distance[32];
    std::snprintf(distance, sizeof distance, "+0x%llx", static_cast<unsigned long long>(offset - holder.offset));
    return holder.name + distance;
}

} // namespace zintrel::host
