/*
 * Holds the process-wide Platform in a function-local static, created on first use, with one mutex
 * guarding both lookup and replacement.
 */
#include "engine/platform/Platform.h"

#include "engine/platform/DesktopPlatform.h"

#include <mutex>

namespace engine {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Platform>& Installed() {
    static std::shared_ptr<Platform> p;
    return p;
}

}  // namespace

Platform& Platform::Instance() {
    std::lock_guard lock(InstanceMutex());
    auto& p = Installed();
    if (!p) p = std::make_shared<DesktopPlatform>();
    // The reference shares no ownership, so it must not be kept across a SetInstance that may
    // release the platform.
    return *p;
}

std::shared_ptr<Platform> Platform::SetInstance(std::shared_ptr<Platform> platform) {
    std::lock_guard lock(InstanceMutex());
    auto previous = std::move(Installed());
    Installed() = std::move(platform);
    return previous;
}

}  // namespace engine
