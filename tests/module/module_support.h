// What the module tests share: running a body on a thread of its own (a
// thread the module has not met), hiding a table resource for a while, and
// the platform's resource counts.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "common/module_globals.h"
#include "common/thread_state.h"
#include "host/kernel_control.h"
#include "platform/platform.h"
#include "platform/platform_control.h"

namespace rawfax::test {

// Runs `body` on a new thread and waits for the thread to end, its exit
// hooks included.
template <typename Body>
void OnNewThread(Body body) {
    std::thread thread(body);
    thread.join();
}

// The calling thread's record as the slot holds it, without giving the
// thread one.
inline FaxThreadState* SlotRecord() {
    return static_cast<FaxThreadState*>(platform::PlatformTlsGetValue(stateSlot));
}

// Resource `id` cannot be found while the object lives.
class HiddenResource {
public:
    explicit HiddenResource(int id) { platform::PlatformControlHideResource(id); }
    ~HiddenResource() { platform::PlatformControlHideResource(0); }
    HiddenResource(const HiddenResource&) = delete;
    HiddenResource& operator=(const HiddenResource&) = delete;
};

// Per resource id 1 to 6 (index 0 unused).
using ResourceCounts = std::array<int, 7>;

inline ResourceCounts LiveResources() {
    ResourceCounts c{};
    for (int id = 1; id <= 6; ++id) c[id] = platform::PlatformControlLoadedResources(id);
    return c;
}

inline ResourceCounts ResourceLoads() {
    ResourceCounts c{};
    for (int id = 1; id <= 6; ++id) c[id] = platform::PlatformControlResourceLoads(id);
    return c;
}

inline ResourceCounts Plus(ResourceCounts c, const ResourceCounts& delta) {
    for (int id = 1; id <= 6; ++id) c[id] += delta[id];
    return c;
}

// Puts the kernel's controls back before and after each test.
class ModuleTest : public testing::Test {
protected:
    void SetUp() override { host::KernelControlReset(); }
    void TearDown() override { host::KernelControlReset(); }
};

}  // namespace rawfax::test
