/*
 * Makes a GUI-side instance on the subject's own host and closes it through the dispatcher read
 * from its record.
 */
#include "bench/LibrarySubject.h"

#include "abi/Exports.h"

#include <stdexcept>

namespace zintrel::bench {

LibrarySubject::LibrarySubject(const host::LoadedLibrary& library, std::u16string_view listText) : host(listText) {
    record = static_cast<SEGUIRecord*>(library.makeModule()(0, static_cast<std::int32_t>(InstanceType::gui),
                                                            LeanHost::requestFunction(), host.hostData()));
    // Throwing here keeps the destructor from running, so no close goes through a null dispatcher.
    if (record == nullptr) {
        throw std::runtime_error("makeModule refused a GUI-side instance");
    }
    dispatcher = record->dispatcher;
}

LibrarySubject::~LibrarySubject() { dispatcher(record, codeNumber(GuiOpcode::close), 0, 0, nullptr, 0.0f); }

} // namespace zintrel::bench
