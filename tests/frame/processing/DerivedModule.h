#pragma once

#include "frame/processing/SEModule_base.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zintrel::test {

// A module as an author writes one on the frame: it declares processing
// slots from a table and overrides the operations the frame calls back. It
// logs what the frame reaches and, where an author's module might, asks the
// host something (request 3) from inside a declaration read or a status
// report: the host may act on the instance from inside that request, opening
// it again included.
class DerivedModule : public SEModule_base {
public:
    struct Declaration {
        std::int32_t datatype;
        std::int32_t flags;
    };
    struct StatusReport {
        std::int32_t index;
        std::int32_t status;
        bool operator==(const StatusReport&) const = default;
    };

    DerivedModule(HostCallback callback, std::vector<Declaration> declarations)
        : SEModule_base(callback, 0), declarations(std::move(declarations)) {
        // Room made up front: logging allocates nothing inside the frame's work.
        reads.reserve(64);
        statusReports.reserve(16);
        opcode8Calls.reserve(16);
    }

    // Fills the record first and asks the host after, so that a host which
    // changes the declarations from inside the request changes only what
    // later reads find.
    bool getPinProperties(std::int32_t index, PinProperties* properties) override {
        const std::size_t ordinal = reads.size();
        reads.push_back(index);
        const bool declared = index >= 0 && index < static_cast<std::int32_t>(declarations.size());
        if (declared) {
            const Declaration& declaration = declarations[static_cast<std::size_t>(index)];
            properties->datatype = declaration.datatype;
            properties->flags = declaration.flags;
        }
        if (askHostAtRead == ordinal) {
            hostRequest3();
        }
        return declared;
    }

    void pinStatusChanged(SEPin* pin) override {
        statusReports.push_back({pin->getIndex(), pin->getStatus()});
        if (askHostOnStatusReport) {
            hostRequest3();
        }
    }

    // -1 marks a call of moduleOpcode8, any other entry one of
    // moduleOpcode8Index with that index.
    void moduleOpcode8() override { opcode8Calls.push_back(-1); }
    void moduleOpcode8Index(std::int32_t index) override { opcode8Calls.push_back(index); }

    std::vector<Declaration> declarations;
    // The place in `reads` of the read during which request 3 is sent.
    std::optional<std::size_t> askHostAtRead;
    bool askHostOnStatusReport = false;

    std::vector<std::int32_t> reads;
    std::vector<StatusReport> statusReports;
    std::vector<std::int32_t> opcode8Calls;
};

} // namespace zintrel::test
