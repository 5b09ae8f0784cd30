#pragma once
// Ending the program the way the platform's quit command does.

namespace platform {

// Closes every window (their close handlers run: they save settings and kill their workers), then quits
// the event loop once the cooperative threads still running (background settings writers) have ended, or
// after a few seconds when one of them cannot finish.
void Quit();

}  // namespace platform
