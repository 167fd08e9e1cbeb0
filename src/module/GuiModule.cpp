#include "module/GuiModule.h"

#include "list/ListSpecIterator.h"
#include "list/ListTextScan.h"
#include "module/ItemPlaces.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace zintrel {

// The buffer readWideText hands the scan for a text on the stack is padded
// as the scan reads it.
static_assert(GuiPinRef::wideTextBlock == ListTextScan::paddingBlock);
static_assert(GuiPinRef::paddedWideRoom(100) == ListTextScan::paddedRoom(100));

GuiModule::GuiModule(HostCallback callback, std::int32_t hostData) noexcept : SEGUI_base(callback, hostData) {}

GuiModule::~GuiModule() = default;

void GuiModule::guiPinChanged(GuiPinRef* pin) {
    // The shared reference from `getPin` is taken afresh for every access and
    // used at once: a nested report during a write repoints it.
    //
    // One pass over the host's characters finds the text's end and counts
    // its commas; the items are counted from that pass, in the host's
    // characters, which are not copied.
    std::optional<ListTextScan> scan;
    std::int32_t itemCount = 0;
    const bool textRead = getPin(listPin).readWideText(
        [&scan](const char16_t* characters, std::size_t room) noexcept {
            // A text on the stack comes padded to whole blocks.
            scan = room <= GuiPinRef::stackTextRoom ? ListTextScan::upToZeroPadded(characters, room)
                                                    : ListTextScan::upToZero(characters, room);
            return scan->length();
        },
        [&scan, &itemCount](std::u16string_view text) noexcept {
            itemCount = ListSpecIterator::countItems(text, *scan);
        });
    if (!textRead) {
        // The text cannot be had (no buffer for the host's count): nothing
        // has been written and `updating` not yet touched, so the call ends
        // here as if the list were too short, and the host sees an ordinary
        // answer.
        return;
    }
    const std::int32_t listValue = getPin(listPin).getInt();
    const float position = getPin(positionPin).getFloat();
    if (updating || itemCount < 2) {
        return;
    }

    updating = true;
    const ItemPlaces places(itemCount);
    switch (pin->getIndex()) {
    case positionPin:
        getPin(listPin).setInt(places.itemForPosition(position));
        break;
    case listPin:
        getPin(positionPin).setFloat(places.positionForItem(listValue));
        break;
    default:
        break;
    }
    updating = false;
}

} // namespace zintrel
