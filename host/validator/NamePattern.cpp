#include "host/validator/NamePattern.h"

#include <cstdint>

namespace zintrel::host {

namespace {

using Characters = std::bitset<256>;

// The parsed pattern, before it becomes instructions.
struct Node {
    enum class Kind { characters, atStart, atEnd, sequence, choice, star, plus, optional } kind;
    Characters accepted{};
    std::vector<Node> parts{};
};

Characters single(char c) {
    Characters set;
    set.set(static_cast<unsigned char>(c));
    return set;
}

Characters range(unsigned char from, unsigned char to) {
    Characters set;
    for (unsigned value = from; value <= to; ++value) {
        set.set(value);
    }
    return set;
}

Characters digits() { return range('0', '9'); }
Characters wordCharacters() { return range('a', 'z') | range('A', 'Z') | digits() | single('_'); }
Characters spaces() {
    return single(' ') | single('\t') | single('\n') | single('\r') | single('\f') | single('\v');
}

// The one character a set holds, or -1.
int onlyCharacter(const Characters& set) {
    if (set.count() != 1) {
        return -1;
    }
    for (int value = 0; value < 256; ++value) {
        if (set.test(static_cast<std::size_t>(value))) {
            return value;
        }
    }
    return -1;
}

bool isQuantifier(char c) { return c == '*' || c == '+' || c == '?'; }

} // namespace

class NamePattern::Parser {
public:
    Parser(const std::string& text, std::string& error) : text(text), error(error) {}

    Node whole() {
        Node node = choice();
        if (error.empty() && at < text.size()) {
            refuse("an unmatched )");
        }
        return node;
    }

private:
    bool failed() const { return !error.empty(); }
    bool atEndOfText() const { return at >= text.size(); }
    char peek() const { return text[at]; }

    void refuse(const std::string& why) {
        if (error.empty()) {
            error = why + " at character " + std::to_string(at + 1);
        }
    }

    Node choice() {
        Node first = sequence();
        if (atEndOfText() || peek() != '|') {
            return first;
        }
        Node node{Node::Kind::choice};
        node.parts.push_back(std::move(first));
        while (!failed() && !atEndOfText() && peek() == '|') {
            ++at;
            node.parts.push_back(sequence());
        }
        return node;
    }

    Node sequence() {
        Node node{Node::Kind::sequence};
        while (!failed() && !atEndOfText() && peek() != '|' && peek() != ')') {
            node.parts.push_back(repeated());
        }
        return node;
    }

    Node repeated() {
        Node atom = this->atom();
        if (failed() || atEndOfText() || !isQuantifier(peek())) {
            return atom;
        }
        const char quantifier = text[at++];
        const auto kind = quantifier == '*' ? Node::Kind::star : quantifier == '+' ? Node::Kind::plus
                                                                                   : Node::Kind::optional;
        Node node{kind};
        node.parts.push_back(std::move(atom));
        if (!atEndOfText() && peek() == '?') {
            ++at; // lazy: the same names match
        }
        if (!atEndOfText() && (isQuantifier(peek()) || peek() == '{')) {
            refuse("a repetition of a repetition");
        }
        return node;
    }

    Node atom() {
        const char c = text[at++];
        switch (c) {
        case '(': return group();
        case '[': return characterClass();
        case '.': return {Node::Kind::characters, ~(single('\n') | single('\r'))};
        case '^': return {Node::Kind::atStart};
        case '$': return {Node::Kind::atEnd};
        case '\\': return {Node::Kind::characters, escape(false)};
        case '*':
        case '+':
        case '?': --at; refuse("nothing to repeat"); return {Node::Kind::sequence};
        case '{':
        case '}': --at; refuse("counted repetition {m,n} is not supported"); return {Node::Kind::sequence};
        default: return {Node::Kind::characters, single(c)};
        }
    }

    Node group() {
        if (!atEndOfText() && peek() == '?') {
            if (at + 1 < text.size() && text[at + 1] == ':') {
                at += 2;
            } else {
                refuse("lookaround and other (? groups are not supported");
                return {Node::Kind::sequence};
            }
        }
        Node inner = choice();
        if (!failed() && (atEndOfText() || peek() != ')')) {
            refuse("a missing )");
        }
        ++at;
        return inner;
    }

    // After a backslash: a class escape, a control character, or a
    // punctuation character taken literally.
    Characters escape(bool inClass) {
        if (atEndOfText()) {
            --at;
            refuse("a pattern cannot end in \\");
            return {};
        }
        const char c = text[at++];
        switch (c) {
        case 'd': return digits();
        case 'D': return ~digits();
        case 'w': return wordCharacters();
        case 'W': return ~wordCharacters();
        case 's': return spaces();
        case 'S': return ~spaces();
        case 't': return single('\t');
        case 'n': return single('\n');
        case 'r': return single('\r');
        case 'f': return single('\f');
        case 'v': return single('\v');
        default: break;
        }
        if (c >= '1' && c <= '9') {
            --at;
            refuse("back references are not supported");
            return {};
        }
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit && !(inClass && c == 'b')) {
            --at;
            refuse(std::string("the escape \\") + c + " is not supported");
            return {};
        }
        return single(c == 'b' ? '\b' : c);
    }

    Node characterClass() {
        bool negated = false;
        if (!atEndOfText() && peek() == '^') {
            negated = true;
            ++at;
        }
        Characters set;
        while (!failed() && !atEndOfText() && peek() != ']') {
            const Characters item = classItem();
            const int from = onlyCharacter(item);
            if (from < 0 || at + 1 >= text.size() || peek() != '-' || text[at + 1] == ']') {
                set |= item;
                continue;
            }
            ++at; // the '-'
            const int to = onlyCharacter(classItem());
            if (failed()) {
                break;
            }
            if (to < from) {
                refuse("a range out of order in a class");
                break;
            }
            set |= range(static_cast<unsigned char>(from), static_cast<unsigned char>(to));
        }
        if (!failed() && atEndOfText()) {
            refuse("a missing ]");
        }
        ++at;
        return {Node::Kind::characters, negated ? ~set : set};
    }

    Characters classItem() {
        const char c = text[at++];
        return c == '\\' ? escape(true) : single(c);
    }

    const std::string& text;
    std::string& error;
    std::size_t at = 0;
};

std::optional<NamePattern> NamePattern::parse(const std::string& text, std::string& error) {
    error.clear();
    if (text.size() > longest) {
        error = "a pattern longer than " + std::to_string(longest) + " characters";
        return std::nullopt;
    }
    const Node tree = Parser(text, error).whole();
    if (!error.empty()) {
        return std::nullopt;
    }
    NamePattern pattern;
    auto& program = pattern.program;
    using Op = NamePattern::Instruction::Op;
    const auto add = [&program](Op op) {
        program.push_back(NamePattern::Instruction{op, {}, 0, 0});
        return static_cast<int>(program.size() - 1);
    };
    const auto here = [&program] { return static_cast<int>(program.size()); };
    // Each node becomes instructions in place; a split goes both ways.
    const auto emit = [&](const auto& self, const Node& node) -> void {
        switch (node.kind) {
        case Node::Kind::characters: program[static_cast<std::size_t>(add(Op::character))].accepted = node.accepted; break;
        case Node::Kind::atStart: add(Op::atStart); break;
        case Node::Kind::atEnd: add(Op::atEnd); break;
        case Node::Kind::sequence:
            for (const Node& part : node.parts) {
                self(self, part);
            }
            break;
        case Node::Kind::choice: {
            std::vector<int> jumps;
            for (std::size_t index = 0; index < node.parts.size(); ++index) {
                if (index + 1 == node.parts.size()) {
                    self(self, node.parts[index]);
                    break;
                }
                const int split = add(Op::split);
                program[static_cast<std::size_t>(split)].next = split + 1;
                self(self, node.parts[index]);
                jumps.push_back(add(Op::jump));
                program[static_cast<std::size_t>(split)].alternative = here();
            }
            for (const int jump : jumps) {
                program[static_cast<std::size_t>(jump)].next = here();
            }
            break;
        }
        case Node::Kind::star: {
            const int split = add(Op::split);
            program[static_cast<std::size_t>(split)].next = split + 1;
            self(self, node.parts.front());
            program[static_cast<std::size_t>(add(Op::jump))].next = split;
            program[static_cast<std::size_t>(split)].alternative = here();
            break;
        }
        case Node::Kind::plus: {
            const int start = here();
            self(self, node.parts.front());
            const int split = add(Op::split);
            program[static_cast<std::size_t>(split)].next = start;
            program[static_cast<std::size_t>(split)].alternative = split + 1;
            break;
        }
        case Node::Kind::optional: {
            const int split = add(Op::split);
            program[static_cast<std::size_t>(split)].next = split + 1;
            self(self, node.parts.front());
            program[static_cast<std::size_t>(split)].alternative = here();
            break;
        }
        }
    };
    emit(emit, tree);
    add(Op::match);
    return pattern;
}

bool NamePattern::matches(const std::string& name) const {
    using Op = Instruction::Op;
    const std::size_t length = name.size();
    // Every instruction is entered at most once per position: `stamp` holds
    // the position it was last entered at, plus one.
    std::vector<std::size_t> stamp(program.size(), 0);
    std::vector<int> current;
    std::vector<int> following;
    std::vector<int> pending;
    const auto enter = [&](std::vector<int>& threads, int start, std::size_t position) {
        pending.assign(1, start);
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            const auto index = static_cast<std::size_t>(at);
            if (stamp[index] == position + 1) {
                continue;
            }
            stamp[index] = position + 1;
            const Instruction& instruction = program[index];
            switch (instruction.op) {
            case Op::jump: pending.push_back(instruction.next); break;
            case Op::split:
                pending.push_back(instruction.alternative);
                pending.push_back(instruction.next);
                break;
            case Op::atStart:
                if (position == 0) {
                    pending.push_back(at + 1);
                }
                break;
            case Op::atEnd:
                if (position == length) {
                    pending.push_back(at + 1);
                }
                break;
            case Op::character:
            case Op::match: threads.push_back(at); break;
            }
        }
    };
    enter(current, 0, 0);
    for (std::size_t position = 0;; ++position) {
        for (const int at : current) {
            if (program[static_cast<std::size_t>(at)].op == Op::match) {
                return true;
            }
        }
        if (position == length) {
            return false;
        }
        following.clear();
        const auto c = static_cast<unsigned char>(name[position]);
        for (const int at : current) {
            const Instruction& instruction = program[static_cast<std::size_t>(at)];
            if (instruction.op == Op::character && instruction.accepted.test(c)) {
                enter(following, at + 1, position + 1);
            }
        }
        enter(following, 0, position + 1); // a match may also start further on
        current.swap(following);
    }
}

} // namespace zintrel::host
