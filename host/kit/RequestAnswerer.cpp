/*
 * Carries out a live instance's request against its pins and the configured answers, and notes the
 * outcome in the log entry. The code is first looked up in the table of the instance's side, and
 * one not found there answers 0 without a breach. On the GUI side the pin is then resolved once,
 * ahead of the switch, so the cases there can rely on it. Text coming in is read up to a limit,
 * and wide text going out is cut to the size the request states.
 */
#include "host/kit/RequestAnswerer.h"

#include "abi/CodeTable.h"
#include "abi/ModuleEvent.h"
#include "abi/SEGUIRecord.h"
#include "abi/SEModuleRecord.h"
#include "host/kit/BoundedCopy.h"
#include "host/kit/BufferPoison.h"
#include "host/kit/DeclaredPin.h"
#include "host/kit/TextConversion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zintrel::host {

namespace {

// Bytes of an 8-bit text from the library (request 6) that the host reads at
// most, so that a text without its zero cannot run the host off its memory.
constexpr std::size_t longestTextRead = 4096;

// Whether the zero was found is not passed on: a text cut at the limit is stored like any other.
std::string boundedText(const void* pointer) {
    bool terminated = false;
    return boundedCopy(static_cast<const char*>(pointer), longestTextRead, terminated);
}

} // namespace

std::int32_t RequestAnswerer::answerProcessing(const HostInstance& instance, const HostRequest& request,
                                               LogEntry* entry) const {
    const std::optional<ProcessingRequest> code = codeIn(processingRequests, request.request);
    if (!code) {
        return 0;
    }
    switch (*code) {
    case ProcessingRequest::pinCount:
        // A configured count wins over the one from the module's declarations even when it is 0,
        // as `value_or` tests presence, not value.
        return given.pinCount.value_or(processingSlotCount(instances.declarations(instance.moduleIndex)));
    case ProcessingRequest::postEvent:
        // The event is read only for the log, so without an entry its memory is not touched here.
        if (request.pointer != nullptr && entry != nullptr) {
            ModuleEvent event;
            std::memcpy(&event, request.pointer, sizeof event);
            entry->eventPosted = true;
            entry->eventType = event.type;
        }
        return 0;
    default: return 0;
    }
}

RequestAnswerer::Answered RequestAnswerer::answerGui(HostInstance& instance, const HostRequest& request,
                                                     LogEntry* entry) {
    const std::optional<GuiRequest> code = codeIn(guiRequests, request.request);
    if (!code) {
        return {};
    }
    const bool aboutPin = *code == GuiRequest::getValue || *code == GuiRequest::setValue ||
                          *code == GuiRequest::getWideText || *code == GuiRequest::getText ||
                          *code == GuiRequest::setText;
    // Codes that concern no pin leave before the index is looked up, so whatever they carry there
    // is not reported as an undeclared pin.
    if (!aboutPin) {
        return {};
    }
    HostPin* const pin = instance.pin(request.index);
    if (pin == nullptr) {
        // A value read still finds four defined bytes.
        if (*code == GuiRequest::getValue && request.pointer != nullptr) {
            std::memset(request.pointer, 0, sizeof(std::int32_t));
        }
        return Answered{.breach = BreachKind::undeclaredPin};
    }
    switch (*code) {
    case GuiRequest::getValue: {
        // The 32 bits go out unconverted, whether the pin holds a float or an integer. They travel
        // through the pointer, while the answer stays 0.
        const std::int32_t bits = pin->bits();
        if (request.pointer != nullptr) {
            std::memcpy(request.pointer, &bits, sizeof bits);
        }
        if (entry != nullptr) {
            entry->pinIsFloat = pin->holdsFloat();
            entry->pinBits = bits;
        }
        return {};
    }
    case GuiRequest::setValue:
        // The pin is handed both the integer and the float argument. The entry reads the pin back
        // afterwards, so the log shows what was stored rather than what was sent.
        pin->store(request.value, request.number);
        ++pinWrites;
        if (entry != nullptr) {
            entry->pinIsFloat = pin->holdsFloat();
            entry->pinBits = pin->bits();
            entry->pinChanged = true;
        }
        return {};
    case GuiRequest::getWideText:
        // A null pointer asks for the count, a buffer asks for the characters.
        if (request.pointer == nullptr) {
            return Answered{.answer = answerTextCount(*pin)};
        }
        writeText(*pin, request, entry);
        return {};
    case GuiRequest::getText:
        if (entry != nullptr) {
            entry->text = pin->narrowText();
        }
        // The answer is the text's address, not a copy, so it is good only while the pin keeps
        // that string unchanged.
        return Answered{.answer =
                            static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(pin->narrowText().c_str()))};
    case GuiRequest::setText:
        // A null pointer empties the pin's text rather than leaving the old one.
        pin->setNarrowText(request.pointer != nullptr ? boundedText(request.pointer) : std::string());
        if (entry != nullptr) {
            entry->text = pin->narrowText();
        }
        return {};
    default: return {};
    }
}

// For a text of 4 units, `honest` gives 5 with `textZero` and 4 without. `unterminated` gives 4
// either way, matching `writeText`, which then adds no zero.
std::int32_t RequestAnswerer::answerTextCount(const HostPin& pin) const noexcept {
    const auto length = static_cast<std::int32_t>(pin.wideText().size());
    switch (given.textCount) {
    case TextCountAnswer::honest: return given.textZero ? length + 1 : length;
    case TextCountAnswer::negative: return -1;
    case TextCountAnswer::zero: return 0;
    case TextCountAnswer::huge: return HostAnswers::hugeTextCount;
    case TextCountAnswer::unterminated: return length;
    case TextCountAnswer::fixed: return given.fixedTextCount;
    }
    return 0;
}

// The second request 17: never more units than the library says its buffer
// holds, the last of them the zero when the host writes one.
void RequestAnswerer::writeText(const HostPin& pin, const HostRequest& request, LogEntry* entry) {
    const std::u16string_view text = pin.wideText();
    const auto length = static_cast<std::int32_t>(text.size());
    // A negative size counts as no room, which keeps the character counts below from going
    // negative.
    const std::int32_t room = std::max(request.value, 0);
    const bool withZero = given.textZero && given.textCount != TextCountAnswer::unterminated;
    auto* buffer = static_cast<char16_t*>(request.pointer);
    std::int32_t characters = 0;
    if (withZero) {
        if (room > 0) {
            // One unit is held back for the zero: 4 units into a room of 3 give 2 characters and
            // the zero. With no room, not even the zero is written.
            characters = std::min(room - 1, length);
            std::copy_n(text.begin(), characters, buffer);
            buffer[characters] = u'\0';
        }
    } else {
        // Here the whole room goes to characters, so the same text and room give 3.
        characters = std::min(room, length);
        std::copy_n(text.begin(), characters, buffer);
    }
    const bool zeroWritten = withZero && room > 0;
    // Both examples come to 3 units, and the sum never exceeds `room`. It is kept even when there
    // is no log entry.
    textUnitsWritten = characters + (zeroWritten ? 1 : 0);
    if (given.poisonPastBuffer) {
        poisonPastBuffer(buffer, room);
    }
    if (entry != nullptr) {
        entry->textWritten = true;
        entry->charactersWritten = characters;
        entry->zeroWritten = zeroWritten;
        // Logs just the characters written, so a cut text shows up as cut.
        entry->text = narrowFromWideExactly(std::u16string(text.substr(0, static_cast<std::size_t>(characters))));
    }
}

} // namespace zintrel::host
