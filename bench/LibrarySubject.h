#pragma once

#include "abi/SEGUIRecord.h"
#include "bench/LeanHost.h"
#include "host/kit/LoadedLibrary.h"

#include <cstdint>
#include <string_view>

namespace zintrel::bench {

// One GUI-side instance of the loaded library on a lean host of its own,
// reached through its record's dispatcher as a host reaches it.
class LibrarySubject {
public:
    LibrarySubject(const host::LoadedLibrary& library, std::u16string_view listText);
    ~LibrarySubject();
    LibrarySubject(const LibrarySubject&) = delete;
    LibrarySubject& operator=(const LibrarySubject&) = delete;

    void pinChanged(std::int32_t pin) const {
        dispatcher(record, codeNumber(GuiOpcode::guiPinChanged), pin, 0, nullptr, 0.0f);
    }

    // The instance's record holds this host's table address: the host lives
    // as long as the instance.
    LeanHost host;

private:
    SEGUIRecord* record = nullptr;
    HostCallback dispatcher = nullptr;
};

} // namespace zintrel::bench
