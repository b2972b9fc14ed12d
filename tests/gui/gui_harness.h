// Runs the GUI service on the simulated board beside the services it waits
// for: power (with the charger model), storage on a RAM disk, both display
// services with their panel models and the font registry. The test body
// runs below the services' priority, on the "Test" thread.
#pragma once

#include <cstdint>
#include <functional>

#include <gui/gui.h>

namespace gui_test {

// Boots, starts the services as the service table would, then "Gui";
// opens "gui" and runs `body`.
void run(const std::function<void(Gui*)>& body);

// `body` under the GUI lock.
void locked(Gui* gui, const std::function<void()>& body);

} // namespace gui_test
