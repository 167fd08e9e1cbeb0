#include "module/GuiModule.h"

#include "list/ListSpecIterator.h"
#include "list/ListTextScan.h"
#include "module/ItemPlaces.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

namespace zintrel {

GuiModule::GuiModule(HostCallback callback, std::int32_t hostData) noexcept : SEGUI_base(callback, hostData) {}

GuiModule::~GuiModule() = default;

void GuiModule::guiPinChanged(GuiPinRef* pin) {
    // The shared reference from `getPin` is taken afresh for every access and
    // used at once: a nested report during a write repoints it.
    std::optional<ListSpecIterator> list;
    try {
        // One pass over the host's characters finds the text's end and counts
        // its commas, which the iterator then need not count again.
        std::optional<ListTextScan> scan;
        std::u16string text = getPin(listPin).getWideText([&scan](const char16_t* characters, std::size_t room) {
            scan = ListTextScan::upToZero(characters, room);
            return scan->length();
        });
        list.emplace(std::move(text), *scan);
    } catch (const std::bad_alloc&) {
        // Out of memory while the list text is read or parsed: nothing has
        // been written and `updating` not yet touched, so the call ends here
        // as if the list were too short, and the host sees an ordinary answer.
        return;
    }
    const std::int32_t itemCount = list->itemCount();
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
