#include <sim/usb_pd_source/usb_pd_timers.h>

#include <kernel/kernel_host.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

struct Step {
    const UsbPdTimers* owner;
    uint64_t event_id;
    std::function<void()> run;
};

std::mutex registry_lock;
std::map<uint64_t, Step> registry;
uint64_t next_handle = 1;

void run_step(void* context) {
    uint64_t handle = reinterpret_cast<uintptr_t>(context);
    std::function<void()> run;
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        auto found = registry.find(handle);
        if(found == registry.end()) {
            return;
        }
        run = std::move(found->second.run);
        registry.erase(found);
    }
    run();
}

} // namespace

UsbPdTimers::~UsbPdTimers() {
    cancel_all();
}

uint64_t UsbPdTimers::at(uint64_t due_ns, std::function<void()> step) {
    uint64_t handle;
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        handle = next_handle++;
        registry[handle] = Step{this, 0, std::move(step)};
    }
    uint64_t event_id = kernel_host_event_schedule(due_ns, irq_, run_step, reinterpret_cast<void*>(handle));
    std::lock_guard<std::mutex> guard(registry_lock);
    auto found = registry.find(handle);
    if(found != registry.end()) {
        found->second.event_id = event_id;
    }
    return handle;
}

bool UsbPdTimers::cancel(uint64_t* handle) {
    uint64_t event_id = 0;
    bool was_pending = false;
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        auto found = registry.find(*handle);
        if(found != registry.end() && found->second.owner == this) {
            event_id = found->second.event_id;
            registry.erase(found);
            was_pending = true;
        }
    }
    *handle = 0;
    if(was_pending) {
        kernel_host_event_cancel(event_id);
    }
    return was_pending;
}

void UsbPdTimers::cancel_all() {
    std::vector<uint64_t> event_ids;
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        for(auto it = registry.begin(); it != registry.end();) {
            if(it->second.owner == this) {
                event_ids.push_back(it->second.event_id);
                it = registry.erase(it);
            } else {
                ++it;
            }
        }
    }
    for(uint64_t id : event_ids) {
        kernel_host_event_cancel(id);
    }
}
