// System code that asserts: built like the system's own libraries, so that
// its assert() reaches the system's assertion hook.
#pragma once

extern "C" void assert_probe(int value);
