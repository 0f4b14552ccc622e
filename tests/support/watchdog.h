#pragma once
// The watchdog every test program carries (watchdog.cpp).

// A long test's report that it is still at work (a frame ran): the running
// test's bound starts again from here.
void testProgress();
