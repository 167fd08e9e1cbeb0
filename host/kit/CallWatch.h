#pragma once

namespace zintrel::host {

// Told where control is, for a program that attributes work (allocations) to
// the library or to the host: a KitHost runs each call into the library
// through `inLibrary` and answers each request through `inHost`. The two nest
// as the calls do. `work` never throws.
class CallWatch {
public:
    using Work = void (*)(void* context) noexcept;

    virtual ~CallWatch() = default;
    virtual void inLibrary(Work work, void* context) noexcept = 0;
    virtual void inHost(Work work, void* context) noexcept = 0;
};

// Runs `body` where `watch`, if any, sees it run (`where`: inLibrary or inHost).
template <typename Body>
void runWatched(CallWatch* watch, void (CallWatch::*where)(CallWatch::Work, void*) noexcept, Body& body) noexcept {
    if (watch == nullptr) {
        body();
        return;
    }
    (watch->*where)([](void* context) noexcept { (*static_cast<Body*>(context))(); }, &body);
}

} // namespace zintrel::host
