#pragma once

#include "abi/CallingConvention.h"
#include "abi/ModuleProperties.h"
#include "host/kit/LoadedLibrary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zintrel::host {

// Which side an instance, and its record, belongs to.
enum class Side { processing, gui, unknown };

// How the host answers the first GUI request 17, the wide text's length.
enum class TextCountAnswer {
    honest,       // the text's length with its zero; the text and its zero are written
    negative,     // -1; nothing is written
    zero,         // 0; nothing is written
    huge,         // 0x7FFFFFFF; the text and its zero are written if a buffer comes
    unterminated, // the text's length without its zero; the text is written without one
};

// One step of the conversation between host and library.
struct Exchange {
    enum class Kind {
        getModuleProperties, // host call: `index` is the module index
        makeModule,          // host call: `index` module index, `value` instance type, `code` hostData
        dispatcher,          // host call through a record's dispatcher: `code` is the opcode
        request,             // the library's request to the host: `code` is the request
    };
    Kind kind;
    bool isReturn;  // a host call's end, with the library's answer
    Side side;
    int depth;      // 0 for the host's own calls, 1 and up for calls inside a request
    const void* record;
    std::int32_t code;
    std::int32_t index;
    std::int32_t value;
    const void* pointer;
    float number;
    std::int32_t answer; // a request's answer from the host, or a host call's answer from the library
    std::string note;    // decoded detail: texts and values read or written
};

// A GUI pin value the library wrote with request 15.
struct PinWrite {
    const void* record;
    std::int32_t index;
    std::int32_t value;
    float number;
    int depth; // nesting of the pin change that wrote it: 1 for the host's own
};

// The host side of the contract, as the emulator plays it: it creates
// instances of a loaded library, calls them through their records, and answers
// their requests. It holds the GUI pins' values and the list text, answers the
// processing side's pin count, and logs every request and host call.
//
// The request function has no context argument, so the host finds itself from
// the record address a request carries; a request sent while `makeModule` is
// still running (before the record is known) goes to the creating host.
//
// Host calls contain whatever the library lets out: an exception leaving a
// library function is caught, and thrown on to the caller of the outermost host
// call as a LibraryFault once that call has returned.
class EmulatedHost {
public:
    // Nested reports back that the host makes before it stops: a module that
    // still writes at this depth is recursing without bound.
    static constexpr int reportBackLimit = 8;

    explicit EmulatedHost(const LoadedLibrary& library);
    ~EmulatedHost();
    EmulatedHost(const EmulatedHost&) = delete;
    EmulatedHost& operator=(const EmulatedHost&) = delete;

    // What the host answers.
    void setPinCount(std::int32_t count) noexcept { pinCount = count; }
    void setTextCountAnswer(TextCountAnswer answer) noexcept { textCountAnswer = answer; }
    void setReportBack(bool reportBack) noexcept { reportsBack = reportBack; }
    void setTrace(std::function<void(const Exchange&)> sink) { trace = std::move(sink); }

    // The GUI pins the host holds: a 32-bit value per pin index, stored from
    // request 15 as a float for a pin of datatype 6 and as an integer otherwise.
    void setPinDatatype(std::int32_t index, std::int32_t datatype) { datatypes[index] = datatype; }
    void setPinInt(std::int32_t index, std::int32_t value) { pinValues[index] = value; }
    void setPinFloat(std::int32_t index, float value);
    std::int32_t pinInt(std::int32_t index) const;
    float pinFloat(std::int32_t index) const;
    bool isFloatPin(std::int32_t index) const;
    // The list text, answered to request 17 (wide) and request 7 (8-bit).
    void setListText(std::u16string text);
    const std::u16string& listText() const noexcept { return wideText; }

    // Host calls. Each is logged, contains what the library lets out, and
    // throws LibraryFault after the outermost one returns if anything did.
    std::int32_t getModuleProperties(std::int32_t moduleIndex, ModuleProperties* properties);
    void* makeModule(std::int32_t moduleIndex, std::int32_t instanceType, std::int32_t hostData);
    std::int32_t dispatch(void* record, std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                          void* pointer = nullptr, float number = 0.0f);
    // Opcode 1: ends the instance; the host forgets the record.
    std::int32_t end(void* record);

    // What happened.
    const std::vector<Exchange>& conversation() const noexcept { return exchanges; }
    std::size_t mark() const noexcept { return exchanges.size(); }
    std::vector<Exchange> requestsSince(std::size_t mark) const;
    const std::vector<PinWrite>& writes() const noexcept { return pinWrites; }
    int deepestNesting() const noexcept { return deepest; }
    // True once a report back was withheld because `reportBackLimit` was reached.
    bool reportBackStopped() const noexcept { return stoppedReportingBack; }
    Side sideOf(const void* record) const;

private:
    static std::int32_t ZINTREL_CALL requestEntry(void* record, std::int32_t request, std::int32_t index,
                                                  std::int32_t value, void* pointer, float number) noexcept;
    static EmulatedHost* hostFor(const void* record) noexcept;

    std::int32_t answer(void* record, std::int32_t request, std::int32_t index, std::int32_t value, void* pointer,
                        float number);
    std::int32_t answerProcessing(Exchange& request, void* pointer);
    std::int32_t answerGui(Exchange& request, void* pointer);
    std::int32_t answerWideText(Exchange& request, void* pointer);
    void reportBack(void* record, std::int32_t index);

    template <typename Result, typename Call>
    Result callLibrary(Exchange call, Call&& function, Result failed);
    void log(Exchange exchange);
    void throwPendingFault();
    std::string describePin(std::int32_t index) const;

    const LoadedLibrary& library;
    std::int32_t pinCount = 0;
    TextCountAnswer textCountAnswer = TextCountAnswer::honest;
    bool reportsBack = false;
    std::function<void(const Exchange&)> trace;

    std::map<std::int32_t, std::int32_t> pinValues;
    std::map<std::int32_t, std::int32_t> datatypes;
    std::u16string wideText;
    std::string narrowText;

    std::vector<void*> liveRecords;
    std::vector<Exchange> exchanges;
    std::vector<PinWrite> pinWrites;
    int depth = 0;
    int deepest = 0;
    bool stoppedReportingBack = false;
    std::optional<std::string> fault;
};

} // namespace zintrel::host
