/*
 * Ends a refused start by waiting up to waitMs for the running flow's window, raising it, and
 * returning the lock's exit code.
 */
#include "wifi/core/flow_instance.h"

#include "platform/wm.h"

namespace kivowifi {

bool bringRunningInstanceForward(int waitMs)
{
    ce::HWND window = ce::waitForWindow(FLOW_WINDOW_CLASS, nullptr, waitMs);
    if (window)
        ce::setForegroundWindow(window);
    return window != nullptr;
}

int endRefusedStart(const SingleInstance& single, int waitMs)
{
    // Whether a window turned up does not change the exit code.
    bringRunningInstanceForward(waitMs);
    return single.refusedExitCode();
}

} // namespace kivowifi
