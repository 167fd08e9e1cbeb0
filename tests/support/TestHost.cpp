/*
 * Plays the host for a test by registering itself as the kit's request hook. The `answer`
 * overloads fill a table of rows, which `answerInstead` consults for each request that reaches it;
 * a request without a row is left to the kit. The test's own code runs from `beforeAnswer` and
 * `afterAnswer`. The remaining methods look up pins and sort the requests the kit has kept.
 */
#include "support/TestHost.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

namespace zintrel::test {

TestHost::TestHost() : host::KitHost(nullptr, nullptr) { prepare(); }

TestHost::TestHost(GetModulePropertiesFunction getModuleProperties, MakeModuleFunction makeModule)
    : host::KitHost(getModuleProperties, makeModule) {
    // The survey comes before `prepare`, so the requests it causes do not pass through this hook.
    if (!surveyDeclarations()) {
        throw std::runtime_error("makeModule refused the processing-side instance");
    }
    prepare();
}

// Delegates to the constructor above, which surveys and prepares; calling `prepare` here too would
// repeat it.
TestHost::TestHost(const host::LoadedLibrary& library)
    : TestHost(library.getModuleProperties(), library.makeModule()) {}

void TestHost::prepare() {
    reserveInstances(instanceRoom);
    keepRequests(requestRoom);
    setRequestHook(this);
}

void* TestHost::create(InstanceType type, std::int32_t hostData) {
    return makeModule(0, static_cast<std::int32_t>(type), hostData);
}

host::HostPin& TestHost::guiPin(const void* guiRecord, std::int32_t index) {
    host::HostPin* found = pin(guiRecord, index);
    // The kit's lookup returns null for an unknown pin; throwing here lets callers have a
    // reference.
    if (found == nullptr) {
        throw std::logic_error("the host holds no GUI pin " + std::to_string(index) + " for that record");
    }
    return *found;
}

void TestHost::answer(ProcessingRequest request, Answer answer) {
    setRow(host::Side::processing, codeNumber(request), std::move(answer));
}

void TestHost::answer(ProcessingRequest request, std::int32_t value) {
    answer(request, [value](const host::HostRequest&) { return value; });
}

void TestHost::answer(GuiRequest request, Answer answer) {
    setRow(host::Side::gui, codeNumber(request), std::move(answer));
}

void TestHost::answer(GuiRequest request, std::int32_t value) {
    answer(request, [value](const host::HostRequest&) { return value; });
}

// The side is part of the key, as the two sides number their requests separately. Replacing in
// place keeps at most one row per side and number, so `answerInstead` can stop at its first match.
void TestHost::setRow(host::Side side, std::int32_t request, Answer answer) {
    const auto same = std::find_if(rows.begin(), rows.end(),
                                   [&](const AnswerRow& row) { return row.side == side && row.request == request; });
    if (same != rows.end()) {
        same->answer = std::move(answer);
    } else {
        rows.push_back(AnswerRow{side, request, std::move(answer)});
    }
}

void TestHost::beforeAnswer(host::KitHost&, const host::HostRequest& request) {
    // Calling an empty `std::function` would throw, so code that was never set is skipped.
    if (before) {
        before(request);
    }
}

std::optional<std::int32_t> TestHost::answerInstead(host::KitHost&, const host::HostRequest& request) {
    for (const AnswerRow& row : rows) {
        if (row.side == request.side && row.request == request.request) {
            // The answer runs while `row` refers into the table, so it must not add, replace or
            // clear rows itself.
            return row.answer(request);
        }
    }
    return std::nullopt;
}

std::int32_t TestHost::afterAnswer(host::KitHost&, const host::HostRequest& request, std::int32_t answer) {
    if (after) {
        after(request);
    }
    // The answer passes through unchanged: the test's code can inspect or write memory here, but
    // only a row changes the returned value.
    return answer;
}

// Converts all kept requests without looking at their side, so the list reads correctly only when
// the GUI side alone has sent requests.
std::vector<GuiRequest> TestHost::guiRequestCodes() const {
    std::vector<GuiRequest> codes;
    for (const host::HostRequest& request : keptRequests()) {
        codes.push_back(GuiRequest{request.request});
    }
    return codes;
}

std::vector<ProcessingRequest> TestHost::processingRequestCodes() const {
    std::vector<ProcessingRequest> codes;
    for (const host::HostRequest& request : keptRequests()) {
        codes.push_back(ProcessingRequest{request.request});
    }
    return codes;
}

// Matches by number alone, not by side, and keeps the order of arrival.
std::vector<host::HostRequest> TestHost::keptRequests(GuiRequest code) const {
    std::vector<host::HostRequest> found;
    std::copy_if(keptRequests().begin(), keptRequests().end(), std::back_inserter(found),
                 [code](const host::HostRequest& request) { return request.request == codeNumber(code); });
    return found;
}

} // namespace zintrel::test
