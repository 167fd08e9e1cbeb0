#pragma once

#include "abi/CodeTable.h"
#include "abi/Exports.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/kit/HostPin.h"
#include "host/kit/HostRequest.h"
#include "host/kit/KitHost.h"
#include "host/kit/LoadedLibrary.h"
#include "host/kit/RequestHook.h"
#include "host/kit/Side.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace zintrel {

// Failure messages name an opcode or request by the number it travels as.
inline void PrintTo(GuiRequest code, std::ostream* out) { *out << "GUI request " << codeNumber(code); }
inline void PrintTo(ProcessingRequest code, std::ostream* out) { *out << "processing request " << codeNumber(code); }

namespace test {

// The host every test plays: the host kit, answering as it answers any
// library, with what tests need on top of it.
//
// Instances. Those of a library loaded by path, those of the entry points
// linked into the test program, and those a test constructs itself on
// `requestFunction()` from the frame's classes and then `adopt`s. A request
// from an instance the host neither made nor adopted is no request of its own.
//
// Requests. Every request is kept as it came, in room made up front, so that
// allocation counts and injected failures see the library alone; so is the
// room for a few instances and their pins.
//
// Answers of the test's own. A row of the answer table answers one request of
// one side in the host's place, for a deliberately unsound host (a null text
// address, a value never written): the kit then does nothing of its own for
// that request. Code of the test's can run inside every request, before the
// host answers (to change what it will answer, or to call into any instance)
// and after it (to look at what it wrote, or to write more).
class TestHost : public host::KitHost, private host::RequestHook {
public:
    using Answer = std::function<std::int32_t(const host::HostRequest& request)>;
    using Inside = std::function<void(const host::HostRequest& request)>;

    static constexpr std::size_t requestRoom = 256;
    static constexpr std::size_t instanceRoom = 8;

    // For instances the test constructs itself; `makeModule` is not there.
    TestHost();
    // For the entry points linked into the test program or those of a
    // library loaded by path: reads module 0's declarations first, from a
    // processing-side instance (std::runtime_error when it is refused).
    TestHost(GetModulePropertiesFunction getModuleProperties, MakeModuleFunction makeModule);
    explicit TestHost(const host::LoadedLibrary& library);
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // An instance of module 0; null when `makeModule` refused.
    void* create(InstanceType type, std::int32_t hostData = 0);
    // GUI pin `index` of a live GUI-side instance; std::logic_error when the
    // instance has no such pin.
    host::HostPin& guiPin(const void* guiRecord, std::int32_t index);

    // --- Answers of the test's own -------------------------------------------
    // One row per request of a side; a new row for the same request replaces
    // the old one.
    void answer(ProcessingRequest request, Answer answer);
    void answer(ProcessingRequest request, std::int32_t value);
    void answer(GuiRequest request, Answer answer);
    void answer(GuiRequest request, std::int32_t value);
    void clearAnswers() noexcept { rows.clear(); }
    void setBeforeAnswer(Inside code) { before = std::move(code); }
    void setAfterAnswer(Inside code) { after = std::move(code); }

    // --- The kept requests, by kind --------------------------------------------
    std::vector<GuiRequest> guiRequestCodes() const;
    std::vector<ProcessingRequest> processingRequestCodes() const;
    std::vector<host::HostRequest> keptRequests(GuiRequest code) const;
    using host::KitHost::keptRequests;

private:
    struct AnswerRow {
        host::Side side;
        std::int32_t request;
        Answer answer;
    };

    // The answer table and the test's code are this host's own hook.
    using host::KitHost::setRequestHook;
    void beforeAnswer(host::KitHost& host, const host::HostRequest& request) override;
    std::optional<std::int32_t> answerInstead(host::KitHost& host, const host::HostRequest& request) override;
    std::int32_t afterAnswer(host::KitHost& host, const host::HostRequest& request, std::int32_t answer) override;

    void prepare();
    void setRow(host::Side side, std::int32_t request, Answer answer);

    std::vector<AnswerRow> rows;
    Inside before;
    Inside after;
};

} // namespace test
} // namespace zintrel
