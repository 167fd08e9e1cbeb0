// Every request the GUI frame sends, as sent: the record, index, value,
// pointer and float, for the pin operations and the instance's own.

#include "frame/gui/GuiPinRef.h"
#include "frame/gui/SEGUI_base.h"

#include "support/SentRequests.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zintrel {
namespace {

using test::TestHost;
using Request = host::HostRequest;
using enum GuiRequest;

// Where a request's pointer must point.
using test::PointerIs;
using Expected = test::ExpectedRequest<GuiRequest>;

// The operation runs on pin 3 of the instance; `given` is the pointer it
// hands the frame, if any.
struct RequestCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::function<void(SEGUI_base& gui, const GuiPinRef& pin, void* given)> run;
    std::vector<Expected> sent;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the object's raw
// bytes.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

// Serves both as the host's answer to the count query and as the value expected in the request
// that follows it.
constexpr std::int32_t wideCount = 4;

// An expected request lists its code, index, value, pointer kind and, where it matters, float.
// setInt(-7) travels as the value -7, while setFloat(0.25f) leaves the value 0 and uses the float.
// Each wide text read sends two requests: a query with a null pointer, then one with the count 4
// and the frame's buffer. The hostRequest operations bypass pin 3, so hostRequest8(5, -6, given)
// must show index 5.
std::vector<RequestCase> requestCases() {
    return {
        {"SetText",
         [](SEGUI_base&, const GuiPinRef& pin, void*) { pin.setText("abc"); },
         {{setText, 3, 0, PointerIs::framesOwn}}},
        {"GetText",
         [](SEGUI_base&, const GuiPinRef& pin, void*) { pin.getText(); },
         {{getText, 3, 0, PointerIs::null}}},
        {"GetInt",
         [](SEGUI_base&, const GuiPinRef& pin, void*) { pin.getInt(); },
         {{getValue, 3, 0, PointerIs::framesOwn}}},
        {"GetFloat",
         [](SEGUI_base&, const GuiPinRef& pin, void*) { pin.getFloat(); },
         {{getValue, 3, 0, PointerIs::framesOwn}}},
        {"SetInt",
         [](SEGUI_base&, const GuiPinRef& pin, void*) { pin.setInt(-7); },
         {{setValue, 3, -7, PointerIs::null}}},
        {"SetFloat",
         [](SEGUI_base&, const GuiPinRef& pin, void*) { pin.setFloat(0.25f); },
         {{setValue, 3, 0, PointerIs::null, 0.25f}}},
        {"GetWideText",
         [](SEGUI_base&, const GuiPinRef& pin, void*) { pin.getWideText(); },
         {{getWideText, 3, 0, PointerIs::null}, {getWideText, 3, wideCount, PointerIs::framesOwn}}},
        {"ReadWideText",
         [](SEGUI_base&, const GuiPinRef& pin, void*) { pin.readWideText([](const HostWideText&) {}); },
         {{getWideText, 3, 0, PointerIs::null}, {getWideText, 3, wideCount, PointerIs::framesOwn}}},
        {"HostRequest8",
         [](SEGUI_base& gui, const GuiPinRef&, void* given) { gui.hostRequest8(5, -6, given); },
         {{hostRequest8, 5, -6, PointerIs::given}}},
        {"HostRequest18",
         [](SEGUI_base& gui, const GuiPinRef&, void* given) { gui.hostRequest18(given); },
         {{hostRequest18, 0, 0, PointerIs::given}}},
        {"HostRequest19",
         [](SEGUI_base& gui, const GuiPinRef&, void* given) { gui.hostRequest19(given); },
         {{hostRequest19, 0, 0, PointerIs::given}}},
        {"HostRequest20",
         [](SEGUI_base& gui, const GuiPinRef&, void* given) { gui.hostRequest20(given); },
         {{hostRequest20, 0, 0, PointerIs::given}}},
    };
}

class GuiFrameRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(GuiFrameRequests, CarryTheirIndexValuePointerAndFloat) {
    const RequestCase& c = GetParam();
    TestHost host;
    SEGUI_base gui{TestHost::requestFunction(), 0};
    host.adopt(gui.hostRecord(), host::Side::gui);
    // Answers of the test's own, so that no pin of the host's is needed: the
    // wide text's count first, then nothing written; an empty 8-bit text.
    static const char emptyText[] = "";
    // The answer carries the text's address in a 32-bit integer, which the frame reads back as a
    // pointer. The array is static, so it outlives the call.
    host.answer(getText, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(emptyText)));
    // A null pointer marks the count query, answered with 4. The second request brings a buffer
    // and gets 0, with nothing written into it.
    host.answer(getWideText, [](const Request& request) { return request.pointer == nullptr ? wideCount : 0; });
    for (const GuiRequest request :
         {setText, getValue, setValue, hostRequest8, hostRequest18, hostRequest19, hostRequest20}) {
        host.answer(request, 0);
    }
    const GuiPinRef pin{3, &gui};
    // Only the address of this variable matters: it is compared with the pointer sent in the cases
    // that expect PointerIs::given, and the other operations ignore it.
    int given = 0;

    c.run(gui, pin, &given);

    test::expectSent(host.keptRequests(), gui.hostRecord(), c.sent, &given);
}

// Names each test after its case, as in
// FrameOperations/GuiFrameRequests.CarryTheirIndexValuePointerAndFloat/SetText, where GoogleTest
// would otherwise append a bare number.
INSTANTIATE_TEST_SUITE_P(FrameOperations, GuiFrameRequests, ::testing::ValuesIn(requestCases()),
                         [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

} // namespace
} // namespace zintrel
