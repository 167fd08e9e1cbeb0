#include "module/GuiModule.h"

#include "list/ListSpecIterator.h"
#include "module/ItemPlaces.h"

namespace zintrel {

GuiModule::GuiModule(HostCallback callback, std::int32_t hostData) noexcept : SEGUI_base(callback, hostData) {}

GuiModule::~GuiModule() = default;

void GuiModule::guiPinChanged(GuiPinRef* pin) {
    // References of this call's own, not the shared one `getPin` hands out:
    // a nested report during a write cannot repoint them, and they stay in
    // registers rather than being stored to the shared one at every request.
    const GuiPinRef listRef{listPin, this};
    const GuiPinRef positionRef{positionPin, this};
    //
    // The host's characters go to the list code as the host left them: its
    // one pass finds the text's end and counts the commas together, and the
    // characters are not copied. The pass is bound by the count, so the
    // buffer is not zeroed before the host writes: a host that writes fewer
    // characters than it announced, and no zero, has its list counted from
    // what the stack held there, never from beyond the count.
    std::int32_t itemCount = 0;
    const bool textRead = listRef.readWideTextAsWritten([&itemCount](const HostWideText& answer) noexcept {
        itemCount = ListSpecIterator::countItemsUpToZero(answer.characters());
    });
    if (!textRead) {
        // The text cannot be had (no buffer for the host's count): nothing
        // has been written and `updating` not yet touched, so the call ends
        // here as if the list were too short, and the host sees an ordinary
        // answer.
        return;
    }
    const std::int32_t listValue = listRef.getInt();
    const float position = positionRef.getFloat();
    if (updating || itemCount < 2) {
        return;
    }

    updating = true;
    const ItemPlaces places(itemCount);
    switch (pin->getIndex()) {
    case positionPin: listRef.setInt(places.itemForPosition(position)); break;
    case listPin: positionRef.setFloat(places.positionForItem(listValue)); break;
    default: break;
    }
    updating = false;
}

} // namespace zintrel
